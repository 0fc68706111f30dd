// The image front: formats told apart by content (reading) or extension
// (writing), the atomic save, and the way to and from the in-memory host.
#include "cli/imageio.h"
#include "cli/codec.h"
#include "common/fatal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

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
  if (n >= 4 && (!std::memcmp(head, "II*\0", 4) || !std::memcmp(head, "MM\0*", 4)))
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
                 std::string *why)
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
  bool ok = format == Format::png ? png_save(file, image, why) : jpeg_save(file, image, why);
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
                std::string *error)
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
  return true;
}

std::string depth_refusal(const std::string &path, int bits)
{
  return quoted(path) + " has " + std::to_string(bits) +
         "-bit samples; only 8-bit images are supported";
}

int image_bpp(const Image &image) { return layout_bpp(image.type); }

bool image_load(const std::string &path, Image *image, std::string *error)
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
  switch (format_sniff(head, n))
    {
    case Format::png:
      ok = png_load(file, path, image, error);
      break;
    case Format::jpeg:
      ok = jpeg_load(file, path, image, error);
      break;
    case Format::tiff:
      ok = tiff_load(path, image, error);
      break;
    case Format::unknown:
      *error = quoted(path) + " is not a PNG, TIFF or JPEG image";
      break;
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
  return std::string();
}

bool image_save(const std::string &path, const Image &image, std::string *error)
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

  gchar *dir = g_path_get_dirname(path.c_str());
  gchar *base = g_path_get_basename(path.c_str());
  gchar *name = g_strconcat(".", base, ".XXXXXX", NULL);
  gchar *temp = g_build_filename(dir, name, NULL);
  g_free(dir);
  g_free(base);
  g_free(name);

  bool ok = false;
  std::string why;
  const int fd = g_mkstemp(temp);
  if (fd < 0)
    why = g_strerror(errno);
  else
    {
      // mkstemp makes the file private; the result gets the usual mode.
      const mode_t mask = umask(0);
      umask(mask);
      fchmod(fd, 0666 & ~mask);
      ok = image_write(fd, format, path, image, &why);
      if (ok && g_rename(temp, path.c_str()) != 0)
        {
          why = g_strerror(errno);
          ok = false;
        }
      if (!ok)
        g_unlink(temp);
    }
  g_free(temp);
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

Image drawable_to_image(gint32 drawable_id)
{
  Image image = {memhost::drawable_width(drawable_id), memhost::drawable_height(drawable_id),
                 gimp_drawable_type(drawable_id), memhost::pixels(drawable_id)};
  NITIDOR_ASSERT (image.type == GIMP_RGB_IMAGE || image.type == GIMP_RGBA_IMAGE ||
           image.type == GIMP_GRAY_IMAGE || image.type == GIMP_GRAYA_IMAGE);
  return image;
}
