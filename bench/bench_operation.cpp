// The GEGL operation nitidor:sharpen below 100 %, as GIMP's canvas renders
// it from GEGL's reduced copies at mipmap levels 1 to 3.
//
//   bench_operation MODULE_DIR agree IMAGE...
//     how far each level's rendering is from the full-size result reduced
//     the same way, beside how much the sharpening itself changes the
//     reduced picture, in 8-bit levels, for a few settings;
//   bench_operation MODULE_DIR speed
//     a 1000 x 1000 view of a 6000 x 4000 8-bit RGB picture rendered anew
//     after each settings change, at levels 0 to 3, beside gegl:unsharp-mask
//     on the same buffer (medians of 7).
#include <gegl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/imageio.h"
#include "filter/matrix.h"
#include "median.h"
#include "photo.h"

namespace
{

struct Settings
{
  const char *name;
  int mat_size;
  double radius, gauss, correlation, noise;
};

const Settings SETTINGS[] = {
    {"defaults", 5, 1.0, 0.0, 0.5, 0.01},
    {"disc 2.5", 12, 2.5, 0.0, 0.7, 0.003},
    {"disc 3, gauss 1", 20, 3.0, 1.0, 0.9, 0.05},
};

GeglNode *sharpen_node(GeglNode *graph, GeglNode *source, const Settings &s)
{
  GeglNode *node = gegl_node_new_child(graph, "operation", "nitidor:sharpen", "mat-size",
                                       s.mat_size, "radius", s.radius, "gauss", s.gauss,
                                       "correlation", s.correlation, "noise", s.noise, nullptr);
  gegl_node_link(source, node);
  return node;
}

// The node's output at the level over the whole picture, as floats.
std::vector<float> rendered(GeglNode *node, const GeglRectangle &full, int level, int nch)
{
  const GeglRectangle view = {0, 0, full.width >> level, full.height >> level};
  std::vector<float> pixels((size_t)view.width * view.height * nch);
  gegl_node_blit(node, 1.0 / (1 << level), &view,
                 babl_format(nch == 3 ? "R'G'B' float" : "Y' float"), pixels.data(),
                 GEGL_AUTO_ROWSTRIDE, GEGL_BLIT_DEFAULT);
  return pixels;
}

// The full-size result, then reduced as GEGL reduces any buffer.
std::vector<float> reduced_full(GeglNode *node, const GeglRectangle &full, int level, int nch)
{
  const Babl *format = babl_format(nch == 3 ? "R'G'B' float" : "Y' float");
  GeglBuffer *result = gegl_buffer_new(&full, format);
  gegl_node_blit_buffer(node, result, &full, 0, GEGL_ABYSS_NONE);
  const GeglRectangle view = {0, 0, full.width >> level, full.height >> level};
  std::vector<float> pixels((size_t)view.width * view.height * nch);
  gegl_buffer_get(result, &view, 1.0 / (1 << level), format, pixels.data(), GEGL_AUTO_ROWSTRIDE,
                  GEGL_ABYSS_NONE);
  g_object_unref(result);
  return pixels;
}

// The picture blurred as the settings' model has it (the disc and the
// Gaussian, normalised, edges mirrored), with a little noise (0.5 of an
// 8-bit level), in 8 bits: what the settings are meant for.
std::vector<guchar> blurred(const Image &image, int nch, const Settings &s)
{
  const int m = (int)std::ceil(s.radius + 3 * s.gauss) + 1;
  CMat disc, gaussian, blur;
  make_circle_convolution(s.radius, &disc, m);
  make_gaussian_convolution(s.gauss, &gaussian, m);
  init_c_mat(&blur, m);
  convolve_star_mat(&blur, &gaussian, &disc);
  double sum = 0;
  for (int y = -m; y <= m; y++)
    for (int x = -m; x <= m; x++)
      sum += c_mat_elt(&blur, x, y);
  const auto mirror = [](int p, int n) { return p < 0 ? -p : p >= n ? 2 * n - 2 - p : p; };
  GRand *noise = g_rand_new_with_seed(7);
  std::vector<guchar> out(image.pixels.size());
  for (int y = 0; y < image.height; y++)
    for (int x = 0; x < image.width; x++)
      for (int c = 0; c < nch; c++)
        {
          double v = 0;
          for (int dy = -m; dy <= m; dy++)
            for (int dx = -m; dx <= m; dx++)
              v += c_mat_elt(&blur, dx, dy) *
                   image.pixels[((size_t)mirror(y + dy, image.height) * image.width +
                                 mirror(x + dx, image.width)) *
                                    nch +
                                c];
          v = v / sum + 0.5 * (g_rand_double(noise) + g_rand_double(noise) - 1.0) * 1.2247;
          out[((size_t)y * image.width + x) * nch + c] =
              (guchar)std::clamp(std::lround(v), 0L, 255L);
        }
  g_rand_free(noise);
  finish_c_mat(&disc);
  finish_c_mat(&gaussian);
  finish_c_mat(&blur);
  return out;
}

struct Differences
{
  double mean = 0, p999 = 0, max = 0;
};

// In 8-bit levels, the outermost two pixels of the level left out (the
// reduced copy's last row and column may hold GEGL's empty surroundings).
Differences differences(const std::vector<float> &a, const std::vector<float> &b, int width,
                        int height, int nch)
{
  std::vector<double> d;
  for (int y = 2; y < height - 2; y++)
    for (int x = 2; x < width - 2; x++)
      for (int c = 0; c < nch; c++)
        {
          const size_t i = ((size_t)y * width + x) * nch + c;
          d.push_back(255.0 *
                      std::fabs(std::clamp(a[i], 0.0f, 1.0f) - std::clamp(b[i], 0.0f, 1.0f)));
        }
  std::sort(d.begin(), d.end());
  Differences r;
  for (double v : d)
    r.mean += v;
  r.mean /= d.size();
  r.p999 = d[(size_t)(0.999 * (d.size() - 1))];
  r.max = d.back();
  return r;
}

int agree(int argc, char **argv)
{
  std::printf(
      "| picture | settings | level | mean (99.9 %%, max) from the reduced full-size result "
      "| the sharpening's own mean change there |\n|---|---|---|---|---|\n");
  for (int i = 0; i < argc; i++)
    {
      Image image;
      std::string error;
      if (!image_load(argv[i], &image, &error))
        {
          std::fprintf(stderr, "%s\n", error.c_str());
          return 1;
        }
      const int nch = image.type == GIMP_RGB_IMAGE ? 3 : image.type == GIMP_GRAY_IMAGE ? 1 : 0;
      if (!nch)
        {
          std::fprintf(stderr, "%s: RGB or grey without alpha only\n", argv[i]);
          return 1;
        }
      const GeglRectangle full = {0, 0, image.width, image.height};
      const Babl *u8 = babl_format(nch == 3 ? "R'G'B' u8" : "Y' u8");
      const std::string name = g_path_get_basename(argv[i]);
      for (const Settings &s : SETTINGS)
        for (bool blur : {true, false})
          {
            const std::vector<guchar> pixels = blur ? blurred(image, nch, s) : image.pixels;
            GeglBuffer *buffer = gegl_buffer_new(&full, u8);
            gegl_buffer_set(buffer, &full, 0, u8, pixels.data(), GEGL_AUTO_ROWSTRIDE);
            GeglNode *graph = gegl_node_new();
            GeglNode *source = gegl_node_new_child(graph, "operation", "gegl:buffer-source",
                                                   "buffer", buffer, nullptr);
            GeglNode *node = sharpen_node(graph, source, s);
            for (int level = 1; level <= 3; level++)
              {
                const int w = full.width >> level, h = full.height >> level;
                const std::vector<float> shown = rendered(node, full, level, nch);
                const std::vector<float> want = reduced_full(node, full, level, nch);
                const std::vector<float> plain = rendered(source, full, level, nch);
                const Differences off = differences(shown, want, w, h, nch);
                const Differences effect = differences(plain, want, w, h, nch);
                std::printf("| %s%s | %s | %d | %.2f (%.1f, %.1f) | %.2f |\n", name.c_str(),
                            blur ? ", blurred" : "", s.name, level, off.mean, off.p999, off.max,
                            effect.mean);
              }
            g_object_unref(graph);
            g_object_unref(buffer);
          }
    }
  return 0;
}

// Seconds for the view at the level after the node's property changed, so
// that nothing of the last rendering is reused; the median of 7. With
// mipmaps the node renders at the level from GEGL's reduced copies; without,
// it renders the full-size area and GEGL reduces the result, as GIMP 3.0's
// canvas does.
double view_seconds(GeglNode *node, const char *property, double a, double b, int level,
                    bool mipmaps)
{
  g_object_set(gegl_config(), "mipmap-rendering", mipmaps, nullptr);
  const GeglRectangle view = {0, 0, 1000, 1000};
  std::vector<guchar> pixels((size_t)view.width * view.height * 4);
  std::vector<double> seconds;
  for (int run = 0; run < 8; run++)
    {
      gegl_node_set(node, property, run % 2 ? a : b, nullptr);
      const auto start = std::chrono::steady_clock::now();
      gegl_node_blit(node, 1.0 / (1 << level), &view, babl_format("R'G'B'A u8"), pixels.data(),
                     GEGL_AUTO_ROWSTRIDE, GEGL_BLIT_DEFAULT);
      // The first round also makes the reduced copies of the source.
      if (run > 0)
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  std::sort(seconds.begin(), seconds.end());
  return median_of_sorted(seconds);
}

int speed()
{
  const GeglRectangle full = {0, 0, 6000, 4000};
  const std::vector<guchar> photo = photo_pixels(full.width, full.height, 3);
  GeglBuffer *buffer = gegl_buffer_new(&full, babl_format("R'G'B' u8"));
  gegl_buffer_set(buffer, &full, 0, babl_format("R'G'B' u8"), photo.data(), GEGL_AUTO_ROWSTRIDE);
  GeglNode *graph = gegl_node_new();
  GeglNode *source =
      gegl_node_new_child(graph, "operation", "gegl:buffer-source", "buffer", buffer, nullptr);
  GeglNode *unsharp = gegl_node_new_child(graph, "operation", "gegl:unsharp-mask", "std-dev", 2.0,
                                          "scale", 0.5, nullptr);
  gegl_node_link(source, unsharp);
  std::printf("| 1000 x 1000 view of 6000 x 4000 RGB | 100 %% | 50 %% | 25 %% | 12.5 %% |\n"
              "|---|---|---|---|---|\n");
  const Settings largest = {"mat_size 25", 25, 3.0, 1.0, 0.9, 0.05};
  for (bool mipmaps : {false, true})
    {
      const char *how = mipmaps ? "at GEGL's mipmap level" : "full size, then reduced";
      std::printf("| gegl:unsharp-mask, std-dev 2, %s |", how);
      for (int level = 0; level <= 3; level++)
        std::printf(" %.1f ms |",
                    1e3 * view_seconds(unsharp, "std-dev", 2.0, 2.01, level, mipmaps));
      std::printf("\n");
      for (const Settings &s : {SETTINGS[0], SETTINGS[2], largest})
        {
          GeglNode *node = sharpen_node(graph, source, s);
          std::printf("| nitidor:sharpen, mat_size %d, %s |", s.mat_size, how);
          for (int level = 0; level <= 3; level++)
            std::printf(" %.1f ms |",
                        1e3 * view_seconds(node, "noise", s.noise, s.noise * 1.01, level, mipmaps));
          std::printf("\n");
        }
    }
  g_object_unref(graph);
  g_object_unref(buffer);
  return 0;
}

}  // namespace

int main(int argc, char **argv)
{
  g_object_set(gegl_config(), "application-license", "GPL3", nullptr);
  gegl_init(&argc, &argv);
  g_object_set(gegl_config(), "mipmap-rendering", TRUE, nullptr);
  if (argc < 3)
    {
      std::fprintf(stderr, "usage: bench_operation MODULE_DIR agree IMAGE... | speed\n");
      return 2;
    }
  gegl_load_module_directory(argv[1]);
  if (!gegl_has_operation("nitidor:sharpen"))
    {
      std::fprintf(stderr, "no nitidor:sharpen in %s\n", argv[1]);
      return 1;
    }
  const std::string mode = argv[2];
  const int status = mode == "agree" ? agree(argc - 3, argv + 3) : mode == "speed" ? speed() : 2;
  gegl_exit();
  return status;
}
