// The settings estimator: from an 8-bit image alone it measures the noise and
// the blur and proposes the five settings that undo that blur. It reads pixels
// row by row through a caller's reader, so a plain buffer and the engine's
// tile source serve it alike, and it reads only the rows of the patches it
// samples.
#pragma once

#include <glib.h>

#include "common/bdclosure.h"
#include "settings/config.h"
#include "settings/post_config.h"

#include <string>

// Reads row y (0 = the first row of the area) of the area into row: width
// pixels of bpp bytes each.
typedef void (*EstimateRowReader)(void *data, guchar *row, int y);

struct EstimateInput
{
  int width;
  int height;
  int bpp;  // 1 to 4 bytes, the last one alpha when has_alpha
  gboolean has_alpha;
  // Where the area's first pixel sits in the image, so that the 8 x 8 grid of
  // JPEG blocks is found where the file put it.
  int origin_x;
  int origin_y;
  EstimateRowReader read_row;
  void *data;
  // Told the fraction of the sampled rows read after each band of patches,
  // the long part where tiles come from GIMP; a FALSE answer stops the
  // estimate. nullptr: no progress is told.
  BdClosure *progress;
};

enum EstimateStatus
{
  ESTIMATE_BLUR,       // a blur was measured; settings undo it
  ESTIMATE_NO_BLUR,    // nothing to undo; settings leave the image as it is
  ESTIMATE_TOO_SMALL,  // the area holds too few usable pixels to measure
  ESTIMATE_STOPPED     // the progress callback asked to stop
};

struct Estimate
{
  EstimateStatus status;
  double noise_sigma;  // standard deviation of the noise, in grey levels
  double floor_sigma;  // the same, as the floor of the spectrum implies it
  double signal;       // standard deviation of the picture within a patch
  double radius;       // disc radius of the blur, in pixels
  double gauss;        // width of its Gaussian part (half-maximum radius)
  double confidence;   // 0 (a guess) to 1 (a clear fit)
  // Between the spreads (pixels) of the blurs fitted to the two halves of
  // the patches, taken alternately: small where the whole picture tells of
  // one blur.
  double spread_difference;
  double blockiness;   // edge strength on the 8 x 8 block grid relative to
                       // elsewhere: about 1 unless JPEG blocks show
  // The settings that undo the blur.
  NitidorConfig settings;
  std::string message;
  // A straight camera motion found besides the disc and Gaussian, which the
  // settings then undo as well; length 0 when the blur is taken for defocus.
  double motion_length;      // pixels
  double motion_angle;       // degrees anticlockwise from the horizontal, 0 to 180
  double motion_confidence;  // how clearly the spectrum shows a motion, 0 to 1
  // The stages after the filter that go with the settings: linear light
  // where the blur happened in light, and the halo limit.
  NitidorPost stages = default_post;
};

// The smallest width and height the estimator measures.
extern const int estimate_min_size;

Estimate estimate_settings(const EstimateInput &input);

// An input over a packed buffer: height rows of rowstride bytes.
struct EstimateBuffer
{
  const guchar *pixels;
  size_t rowstride;
  size_t row_bytes;  // set by estimate_input_from_buffer
};
EstimateInput estimate_input_from_buffer(EstimateBuffer *buffer, int width, int height, int bpp,
                                         gboolean has_alpha);
