// A zoomed view of a filtered area, the same for both GIMPs' previews: the
// filter runs at full size and each view pixel is the rounded mean of the
// filtered pixels it covers (enlarged, the one it lies on), so a zoomed-out
// preview is what OK gives, reduced.
#pragma once

// One axis of a view at a zoom scale: view pixel k shows the image pixels
// from origin + trunc((offset + k) / scale) up to, not including, origin +
// trunc((offset + k + 1) / scale), and at least one; offset is the view's
// first pixel in scaled coordinates, and the quotients are taken in long
// double, as the 2.10 widget's own coordinate conversion takes them.
struct ViewAxis
{
  double scale;
  int offset;
  int count;   // view pixels
  int origin;  // image coordinate of scaled coordinate 0
  int limit;   // one past the last image pixel

  int first(int k) const;
  // One past the last image pixel view pixel k covers, within limit.
  int end(int k) const;
};

// The image pixels the view covers along the axis: [first(0), end(count - 1)).
inline int view_axis_start(const ViewAxis &axis) { return axis.first(0); }
inline int view_axis_extent(const ViewAxis &axis)
{
  return axis.count > 0 ? axis.end(axis.count - 1) - axis.first(0) : 0;
}

// The view (x.count * y.count pixels of bpp bytes, rows packed) of area,
// packed rows of the image pixels from (x.first(0), y.first(0)) over
// view_axis_extent(x) * view_axis_extent(y) pixels.
void view_reduce(const unsigned char *area, int bpp, const ViewAxis &x, const ViewAxis &y,
                 unsigned char *view);
