/*
 * Renders float images through the sharpening operation in GEGL graphs and converts between the
 * tests' double images and GEGL buffers. The module has to be loaded first, since the graphs find
 * the operation by name. Full-size rendering pumps a processor into an output buffer, while
 * rendering at a mipmap level pulls the pixels straight from the sharpening node. The last
 * function computes, without GEGL, the reduced filter such a level should correspond to. GEGL's
 * configuration is shared by the whole process, so what one rendering sets there remains for the
 * next.
 */
#include "support/gegl_operation.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

void settings_set(GeglNode *node, const NitidorConfig &s, const NitidorPost &post = default_post)
{
  gegl_node_set(node, "mat-size", s.mat_size, "radius", s.radius, "gauss", s.gauss,
                "correlation", s.correlation, "noise", s.noise, "halo-limit", post.halo_limit,
                "halo-margin", post.halo_margin, "strength", post.strength, "linear-light",
                (gboolean)post.linear_light, nullptr);
}

// Takes only the channel counts from shape; the pixels stay empty until the caller assigns them.
float_reference::Image image_like(const float_reference::Image &shape, int width, int height)
{
  float_reference::Image image;
  image.width = width;
  image.height = height;
  image.nchannels = shape.nchannels;
  image.ncolors = shape.ncolors;
  return image;
}

}  // namespace

bool gegl_operation_load(const std::string &module_dir, std::string *error)
{
  // The operation is GPL-3.0-or-later: GEGL shows it to programs that
  // accept that licence, as GIMP and the gegl command do (before starting
  // GEGL, which would load its modules again on a later change).
  g_object_set(gegl_config(), "application-license", "GPL3", nullptr);
  gegl_init(nullptr, nullptr);
  if (g_getenv("GEGL_PATH"))
    gegl_load_module_directory(NITIDOR_GEGL_SYSTEM_MODULES);
  gegl_load_module_directory(module_dir.c_str());
  // The loading calls return no result, so success is judged by whether the operation's name is
  // now registered.
  if (!gegl_has_operation("nitidor:sharpen"))
    {
      *error = "GEGL did not load nitidor:sharpen from " + module_dir;
      return false;
    }
  return true;
}

GeglBuffer *gegl_buffer_of(const float_reference::Image &values, const char *format)
{
  const GeglRectangle extent = {0, 0, values.width, values.height};
  GeglBuffer *buffer = gegl_buffer_new(&extent, babl_format(format));
  // The doubles are narrowed to float because GEGL reads the memory as the given format. That
  // format must therefore be a float one with as many components as the image has channels.
  std::vector<float> floats(values.pixels.begin(), values.pixels.end());
  gegl_buffer_set(buffer, &extent, 0, babl_format(format), floats.data(), GEGL_AUTO_ROWSTRIDE);
  return buffer;
}

float_reference::Image gegl_buffer_values(GeglBuffer *buffer, const char *format, int level)
{
  const GeglRectangle *extent = gegl_buffer_get_extent(buffer);
  // The rectangle is in the level's own coordinates: an extent 101 pixels wide is 50 wide at level
  // 1, the odd last column being dropped.
  const GeglRectangle rect = {extent->x >> level, extent->y >> level, extent->width >> level,
                              extent->height >> level};
  float_reference::Image image;
  image.width = rect.width;
  image.height = rect.height;
  image.nchannels = babl_format_get_n_components(babl_format(format));
  // Alpha counts as a channel but not as a colour: "RGBA float" gives 4 channels and 3 colours.
  image.ncolors = image.nchannels - (babl_format_has_alpha(babl_format(format)) ? 1 : 0);
  std::vector<float> floats((size_t)rect.width * rect.height * image.nchannels);
  gegl_buffer_get(buffer, &rect, 1.0 / (1 << level), babl_format(format), floats.data(),
                  GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
  image.pixels.assign(floats.begin(), floats.end());
  return image;
}

float_reference::Image gegl_operation_render(const float_reference::Image &values,
                                             const char *format, const NitidorConfig &settings,
                                             int chunk_size, int threads, int origin_x,
                                             int origin_y, const NitidorPost &post,
                                             double motion_length, double motion_angle)
{
  g_object_set(gegl_config(), "chunk-size", chunk_size, "threads", threads, nullptr);
  GeglBuffer *input = gegl_buffer_of(values, format);
  // The input buffer starts at (0, 0) and the translate node moves it, so the output buffer and
  // the processed region must both start at the moved origin to cover the same pixels.
  const GeglRectangle extent = {origin_x, origin_y, values.width, values.height};
  GeglBuffer *output = gegl_buffer_new(&extent, babl_format(format));

  GeglNode *graph = gegl_node_new();
  GeglNode *source =
      gegl_node_new_child(graph, "operation", "gegl:buffer-source", "buffer", input, nullptr);
  // The casts matter: the properties are doubles read from a variable argument list, where an int
  // would be misread.
  GeglNode *translate = gegl_node_new_child(graph, "operation", "gegl:translate", "x",
                                            (double)origin_x, "y", (double)origin_y, nullptr);
  GeglNode *sharpen = gegl_node_new_child(graph, "operation", "nitidor:sharpen", nullptr);
  settings_set(sharpen, settings, post);
  gegl_node_set(sharpen, "motion-length", motion_length, "motion-angle", motion_angle, nullptr);
  GeglNode *sink =
      gegl_node_new_child(graph, "operation", "gegl:write-buffer", "buffer", output, nullptr);
  gegl_node_link_many(source, translate, sharpen, sink, nullptr);
  GeglProcessor *processor = gegl_node_new_processor(sink, &extent);
  // Each call renders one piece and returns TRUE while work remains, so the output buffer is
  // complete only after the loop ends.
  while (gegl_processor_work(processor, nullptr))
    ;
  // The graph owns its child nodes, so releasing it releases them too. The two buffers have
  // references of their own and are released after the result has been read.
  g_object_unref(processor);
  g_object_unref(graph);

  float_reference::Image result = image_like(values, values.width, values.height);
  std::vector<float> floats((size_t)values.width * values.height * values.nchannels);
  gegl_buffer_get(output, &extent, 1.0, babl_format(format), floats.data(), GEGL_AUTO_ROWSTRIDE,
                  GEGL_ABYSS_NONE);
  result.pixels.assign(floats.begin(), floats.end());
  g_object_unref(output);
  g_object_unref(input);
  return result;
}

float_reference::Image gegl_operation_render_level(GeglBuffer *buffer, const char *format,
                                                   const NitidorConfig &settings, int level)
{
  GeglNode *graph = gegl_node_new();
  GeglNode *source =
      gegl_node_new_child(graph, "operation", "gegl:buffer-source", "buffer", buffer, nullptr);
  GeglNode *sharpen = gegl_node_new_child(graph, "operation", "nitidor:sharpen", nullptr);
  settings_set(sharpen, settings);
  gegl_node_link(source, sharpen);
  // GIMP's canvas renders from GEGL's reduced copies, each operation at the
  // level, once mipmap rendering is on.
  g_object_set(gegl_config(), "mipmap-rendering", TRUE, nullptr);
  const GeglRectangle *extent = gegl_buffer_get_extent(buffer);
  const GeglRectangle view = {extent->x >> level, extent->y >> level, extent->width >> level,
                              extent->height >> level};
  const Babl *babl = babl_format(format);
  float_reference::Image result;
  result.width = view.width;
  result.height = view.height;
  result.nchannels = babl_format_get_n_components(babl);
  result.ncolors = result.nchannels - (babl_format_has_alpha(babl) ? 1 : 0);
  std::vector<float> floats((size_t)view.width * view.height * result.nchannels);
  // A scale of 1 / 2^level goes with a view already divided by 2^level: level 2 asks for a quarter
  // of the size at scale 0.25.
  gegl_node_blit(sharpen, 1.0 / (1 << level), &view, babl, floats.data(), GEGL_AUTO_ROWSTRIDE,
                 GEGL_BLIT_DEFAULT);
  result.pixels.assign(floats.begin(), floats.end());
  g_object_unref(graph);
  return result;
}

// Models reduction as resampling the filter itself: each reduced weight sums all full-size
// weights, each multiplied by the Lanczos kernel at its distance in x and in y. At level 0 the
// kernel is 1 at distance zero and practically zero at other whole distances, so the filter comes
// back with a border of near-zero weights and scaled to unit sum.
reference::Filter level_reference_filter(const reference::Filter &full, int level)
{
  const int k = 1 << level, m = full.size / 2;
  const auto kernel = [](double t) {
    if (std::fabs(t) >= 3)
      return 0.0;
    // The limit at zero is given explicitly, since the formula would divide zero by zero there.
    const auto sinc = [](double u) { return u == 0 ? 1.0 : std::sin(M_PI * u) / (M_PI * u); };
    return sinc(t) * sinc(t / 3);
  };
  // The largest whole offset still less than 3 reduced pixels from the filter's edge, beyond which
  // the kernel gives zero. With m = 5 and k = 2 the edge lies at 2.5, so half is (5 + 6 - 1) / 2 =
  // 5 and the size 11.
  const int half = (m + 3 * k - 1) / k;
  reference::Filter reduced;
  reduced.size = 2 * half + 1;
  double sum = 0;
  for (int y = -half; y <= half; y++)
    for (int x = -half; x <= half; x++)
      {
        double w = 0;
        for (int j = -m; j <= m; j++)
          for (int i = -m; i <= m; i++)
            w += full.weights[(size_t)(j + m) * full.size + i + m] * kernel(x - (double)i / k) *
                 kernel(y - (double)j / k);
        reduced.weights.push_back(w);
        sum += w;
      }
  // Kernel samples at fractional distances do not add up to exactly one, so without this step flat
  // areas would change brightness slightly. The sum must not be zero.
  for (double &w : reduced.weights)
    w /= sum;
  return reduced;
}
