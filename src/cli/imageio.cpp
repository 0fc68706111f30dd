// The image front: formats told apart by content (reading) or extension
// (writing), the atomic save, and the way to and from the in-memory host.
#include "cli/imageio.h"
#include "cli/codec.h"
#include "cli/temp_file.h"
#include "common/fatal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include <glib/gstdio.h>

#include "host/memhost.h"

namespace
{

enum class Format
{
  png,
  tiff,
  jpeg,
  unknown
};

// GIMP's own limit on a side is far below this; beyond it the byte counts of
// the engine would overflow.
const guint64 MAX_PIXEL_BYTES = G_MAXINT;

Format format_sniff(const guchar *head, size_t n)
{
  static const guchar png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (n >= 8 && !std::memcmp(head, png_signature, 8))
    return Format::png;
  // Classic TIFF and BigTIFF.
  if (n >= 4 && (!std::memcmp(head, "II*\0", 4) || !std::memcmp(head, "MM\0*", 4) ||
                 !std::memcmp(head, "II+\0", 4) || !std::memcmp(head, "MM\0+", 4)))
    return Format::tiff;
  if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
    return Format::jpeg;
  return Format::unknown;
}

Format format_from_extension(const std::string &path)
{
  const size_t dot = path.find_last_of("./");
  if (dot == std::string::npos || path[dot] != '.')
    return Format::unknown;
  gchar *lower = g_ascii_strdown(path.c_str() + dot + 1, -1);
  const std::string ext = lower;
  g_free(lower);
  if (ext == "png")
    return Format::png;
  if (ext == "tif" || ext == "tiff")
    return Format::tiff;
  if (ext == "jpg" || ext == "jpeg")
    return Format::jpeg;
  return Format::unknown;
}

// Writes the image into the open temporary file fd, which it closes.
bool image_write(int fd, Format format, const std::string &path, const Image &image,
                 const ImageSaveOptions &options, std::string *why)
{
  if (format == Format::tiff)
    return tiff_save(fd, path, image, why);
  FILE *file = fdopen(fd, "wb");
  if (!file)
    {
      *why = g_strerror(errno);
      close(fd);
      return false;
    }
  bool ok = format == Format::png ? png_save(file, image, options.png_level, why)
                                  : jpeg_save(file, path, image, options.jpeg_quality, why);
  if (std::fclose(file) != 0 && ok)
    {
      *why = g_strerror(errno);
      ok = false;
    }
  return ok;
}

}  // namespace

std::string quoted(const std::string &path) { return "'" + path + "'"; }

GimpImageType layout_for_channels(int channels)
{
  switch (channels)
    {
    case 1:
      return GIMP_GRAY_IMAGE;
    case 2:
      return GIMP_GRAYA_IMAGE;
    case 3:
      return GIMP_RGB_IMAGE;
    default:
      return GIMP_RGBA_IMAGE;
    }
}

bool size_check(const std::string &path, guint64 width, guint64 height, int channels,
                guint64 max_pixels, std::string *error)
{
  if (width == 0 || height == 0)
    {
      *error = quoted(path) + " has no pixels";
      return false;
    }
  if (width * height * channels > MAX_PIXEL_BYTES)
    {
      *error = quoted(path) + " is too large (" + std::to_string(width) + " x " +
               std::to_string(height) + " pixels)";
      return false;
    }
  if (width * height > max_pixels)
    {
      *error = quoted(path) + " has " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels, more than the limit of " + std::to_string(max_pixels) +
               " (see --max-pixels)";
      return false;
    }
  return true;
}

void image_rows_grow(Image *image, size_t rows)
{
  const size_t size = rows * image->width * image_bpp(*image);
  NITIDOR_ASSERT (size <= image->pixels.capacity());
  if (size > image->pixels.size())
    image->pixels.resize(size);
}

std::string depth_refusal(const std::string &path, int bits)
{
  return quoted(path) + " has " + std::to_string(bits) +
         "-bit samples; only 8-bit images are supported";
}

int image_bpp(const Image &image) { return layout_bpp(image.type); }

bool image_load(const std::string &path, Image *image, std::string *error, guint64 max_pixels)
{
  FILE *file = g_fopen(path.c_str(), "rb");
  if (!file)
    {
      *error = "cannot open " + quoted(path) + ": " + g_strerror(errno);
      return false;
    }
  guchar head[8];
  const size_t n = std::fread(head, 1, sizeof head, file);
  if (std::ferror(file))
    {
      *error = "cannot read " + quoted(path) + ": " + g_strerror(errno);
      std::fclose(file);
      return false;
    }
  std::rewind(file);
  bool ok = false;
  try
    {
      switch (format_sniff(head, n))
        {
        case Format::png:
          ok = png_load(file, path, max_pixels, image, error);
          break;
        case Format::jpeg:
          ok = jpeg_load(file, path, max_pixels, image, error);
          break;
        case Format::tiff:
          ok = tiff_load(path, max_pixels, image, error);
          break;
        case Format::unknown:
          *error = quoted(path) + " is not a PNG, TIFF or JPEG image";
          break;
        }
    }
  catch (const std::bad_alloc &)
    {
      *error = "not enough memory to read " + quoted(path);
      ok = false;
    }
  std::fclose(file);
  return ok;
}

std::string image_save_refusal(const std::string &path, GimpImageType type)
{
  const Format format = format_from_extension(path);
  if (format == Format::unknown)
    return "cannot tell the format of " + quoted(path) +
           " from its extension; use .png, .tif, .tiff, .jpg or .jpeg";
  if (format == Format::jpeg && layout_has_alpha(type))
    return "cannot save " + quoted(path) + " as JPEG, which has no alpha channel; use .png or .tif";
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR))
    return "cannot write " + quoted(path) + ": it is a folder";
  gchar *dir = g_path_get_dirname(path.c_str());
  const bool writable = access(dir, W_OK | X_OK) == 0;
  const std::string why = g_strerror(errno);
  const std::string folder = dir;
  g_free(dir);
  if (!writable)
    return "cannot write " + quoted(path) + ": folder " + quoted(folder) + ": " + why;
  return std::string();
}

bool image_save(const std::string &path, const Image &image, std::string *error,
                const ImageSaveOptions &options)
{
  NITIDOR_ASSERT (image.width > 0 && image.height > 0);
  NITIDOR_ASSERT (image.pixels.size() == (size_t)image.width * image.height * image_bpp(image));
  const Format format = format_from_extension(path);
  const std::string refusal = image_save_refusal(path, image.type);
  if (!refusal.empty())
    {
      *error = refusal;
      return false;
    }

  TempFile temp;
  std::string why;
  bool ok = temp_file_create(path, &temp, &why) &&
            image_write(temp.fd, format, path, image, options, &why);
  if (ok)
    ok = temp_file_commit(temp, path, &why);
  else if (!temp.path.empty())
    temp_file_discard(temp);
  if (!ok)
    *error = "cannot write " + quoted(path) + ": " + why;
  return ok;
}

gint32 image_to_drawable(const Image &image)
{
  const gint32 id = memhost::create_drawable(image.width, image.height, image.type);
  memhost::pixels(id) = image.pixels;
  return id;
}

gint32 image_pixels_to_drawable(Image *image)
{
  const gint32 id =
      memhost::create_drawable(image->width, image->height, image->type, std::move(image->pixels));
  image->pixels.clear();
  return id;
}

Image drawable_to_image(gint32 drawable_id)
{
  Image image = {memhost::drawable_width(drawable_id), memhost::drawable_height(drawable_id),
                 gimp_drawable_type(drawable_id), memhost::pixels(drawable_id)};
  NITIDOR_ASSERT (image.type == GIMP_RGB_IMAGE || image.type == GIMP_RGBA_IMAGE ||
           image.type == GIMP_GRAY_IMAGE || image.type == GIMP_GRAYA_IMAGE);
  return image;
}
