// The image front: formats told apart by content (reading) or extension
// (writing), the atomic save, and the way to and from the in-memory host.
#include "cli/imageio.h"
#include "cli/codec.h"
#include "cli/temp_file.h"
#include "common/fatal.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include <glib/gstdio.h>

#include "host/memhost.h"

namespace
{

// What a file may be. Reading fills this from the first bytes (format_sniff), writing from the
// name (format_from_extension); unknown is an ordinary result that each caller turns into its own
// refusal, not an error in itself.
enum class Format
{
  png,
  tiff,
  jpeg,
  unknown
};


// Takes the first n bytes of a file, where n may be less than 8 for a short file. Each test checks
// n first, so bytes that were not read are never looked at and a short or empty file comes out as
// unknown.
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
  // Searching for the dot and the slash together keeps a dot in a folder name from counting: in
  // "a.png/photo" the last match is the slash, so the format is unknown. Only the last extension
  // matters, in any case: "x.tif.PNG" is a PNG.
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

// Joins the names with commas after the singular or plural wording: one name gives "the text
// Title", two give "the texts Title, Author". The caller leaves out empty lists, which would print
// the plural with nothing after it.
std::string words_list(const char *one, const char *many, const std::vector<std::string> &names)
{
  std::string text = names.size() == 1 ? one : many;
  for (size_t k = 0; k < names.size(); k++)
    text += (k ? ", " : " ") + names[k];
  return text;
}

// What the format cannot keep of the metadata, as one phrase in *lost: a
// PNG's texts and colour chunks (but for the comment, which JPEG keeps).
void format_losses(Format format, const ImageMetadata &m, std::vector<std::string> *lost)
{
  if (format == Format::png)
    return;
  std::vector<std::string> texts, chunks;
  for (const ImageText &text : m.texts)
    if (format != Format::jpeg || text.key != COMMENT_KEY)
      texts.push_back(text.language.empty() ? text.key : text.key + " (" + text.language + ")");
  // Each of the three has its own mark for absent: a gamma of 0 or less, the flag for the
  // chromaticities, and a negative sRGB intent, since 0 is a valid intent.
  if (m.png_colour.gamma > 0)
    chunks.push_back("gAMA");
  if (m.png_colour.has_chromaticities)
    chunks.push_back("cHRM");
  if (m.png_colour.srgb_intent >= 0)
    chunks.push_back("sRGB");
  if (texts.empty() && chunks.empty())
    return;
  // With a Title text and a gamma going to a JPEG the phrase reads "the text Title and the chunk
  // gAMA, which JPEG cannot hold, left out". The " and " is there only when both lists have
  // something.
  std::string phrase = texts.empty() ? "" : words_list("the text", "the texts", texts);
  if (!chunks.empty())
    phrase += (texts.empty() ? "" : " and ") + words_list("the chunk", "the chunks", chunks);
  lost->push_back(phrase + ", which " + (format == Format::jpeg ? "JPEG" : "TIFF") +
                  " cannot hold, left out");
}

// The writer of the format into the open temporary file fd, which it
// closes; a PNG or JPEG goes through *file, which the caller closes.
std::unique_ptr<RowWriter> rows_create(int fd, Format format, const std::string &path,
                                       const Image &header, const ImageSaveOptions &options,
                                       FILE **file, std::string *why,
                                       std::vector<std::string> *lost)
{
  // The TIFF writer works on the descriptor itself, so *file stays as the caller set it. For the
  // other formats the descriptor belongs to the stream once fdopen succeeds, and closing the
  // stream closes it too.
  if (format == Format::tiff)
    return tiff_create(fd, path, header, why, lost);
  *file = fdopen(fd, "wb");
  if (!*file)
    {
      *why = g_strerror(errno);
      // No stream took the descriptor over, so it has to be closed here. The message is built
      // first because close may change errno.
      close(fd);
      return nullptr;
    }
  return format == Format::png ? png_create(*file, header, options.png_level, why, lost)
                               : jpeg_create(*file, header, options.jpeg_quality, why, lost);
}

// One line for all a file lost of its metadata.
void metadata_loss_warn(const std::string &path, const std::vector<std::string> &lost)
{
  // Nothing lost prints nothing. Otherwise the entries are joined with "; " and written by one
  // call, so a file gets a single line however many things it lost.
  if (lost.empty())
    return;
  std::string line = "nitidor-cli: warning: " + quoted(path) + ": ";
  for (size_t i = 0; i < lost.size(); i++)
    line += (i ? "; " : "") + lost[i];
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

// Control characters (a newline in a file name) would break the one line a
// message must be; they are shown escaped.
std::string quoted(const std::string &path)
{
  // The loop variable is unsigned on purpose: where char is signed, the bytes of a UTF-8 name
  // above 0x7F would be negative, fall below 0x20 and be escaped. As it is they pass through, and
  // a newline becomes \x0a.
  std::string text = "'";
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7F)
      {
        char escaped[8];
        g_snprintf(escaped, sizeof escaped, "\\x%02x", c);
        text += escaped;
      }
    else
      text += (char)c;
  return text + "'";
}

// Anything other than 1, 2 or 3 is taken as RGBA, so the caller must have made sure that the count
// lies between 1 and 4.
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
  // Header fields multiply into buffer sizes: none may overflow, and a row
  // must fit the engine's int byte counts.
  guint64 rowbytes = 0, bytes = 0;
  // The order matters: width times channels is checked before it is used for the whole image. With
  // 4 channels a width of 536870911 gives 2147483644 bytes a row and passes; one pixel more
  // exceeds G_MAXINT and is refused.
  if (width > G_MAXINT || height > G_MAXINT ||
      !g_uint64_checked_mul(&rowbytes, width, channels) || rowbytes > G_MAXINT ||
      !g_uint64_checked_mul(&bytes, rowbytes, height) || bytes > G_MAXSIZE)
    {
      *error = quoted(path) + " is too large (" + std::to_string(width) + " x " +
               std::to_string(height) + " pixels)";
      return false;
    }
  // This product cannot overflow, as both sides were found to be at most G_MAXINT above. Moving
  // the test up would lose that guarantee.
  if (width * height > max_pixels)
    {
      *error = quoted(path) + " has " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels, more than the limit of " + std::to_string(max_pixels) +
               " (see --max-pixels)";
      return false;
    }
  return true;
}

// Makes the first rows of the image available, never shrinking it. The caller must have reserved
// the room: within the capacity a resize does not reallocate, so pointers to earlier rows stay
// valid.
void image_rows_grow(Image *image, size_t rows)
{
  const size_t size = rows * image->width * image_bpp(*image);
  NITIDOR_ASSERT (size <= image->pixels.capacity());
  if (size > image->pixels.size())
    image->pixels.resize(size);
}

std::string depth_refusal(const std::string &path, const std::string &samples)
{
  return quoted(path) + " has " + samples +
         " samples; only 8- and 16-bit integer and 32-bit floating-point images are supported";
}

int image_sample_bytes(const Image &image)
{
  return image.depth == IMAGE_U8 ? 1 : image.depth == IMAGE_U16 ? 2 : 4;
}

// Bytes of one whole pixel, all channels together: a 16-bit RGB image has 3 * 2 = 6. Buffer sizes
// and row lengths in this code are computed from it, so type and depth must be set first.
int image_bpp(const Image &image) { return layout_bpp(image.type) * image_sample_bytes(image); }

// Converts width pixels of row y, starting at column x, into dst, which must hold one byte for
// each channel of each. Nothing is clipped: the span has to lie inside the row. Values are only
// scaled, with no transfer curve applied.
void image_row_8bit(const Image &image, int x, int y, int width, guchar *dst)
{
  const int channels = layout_bpp(image.type);
  const size_t n = (size_t)width * channels;
  // Counted in samples, not bytes, because it is added to a pointer of the sample's own type
  // below. In an RGB image 100 wide, x = 5 and y = 2 give (200 + 5) * 3 = 615 at any depth.
  const size_t first = ((size_t)y * image.width + x) * channels;
  if (image.depth == IMAGE_U8)
    std::memcpy(dst, image.pixels.data() + first, n);
  else if (image.depth == IMAGE_U16)
    {
      // Adding half the divisor rounds to nearest: 128 gives 65407 / 65535 = 0, 129 gives 65662 /
      // 65535 = 1, and 65535 gives 255. The largest sum, about 16.7 million, fits 32 bits.
      const guint16 *values = reinterpret_cast<const guint16 *>(image.pixels.data()) + first;
      for (size_t i = 0; i < n; i++)
        dst[i] = (guchar)((values[i] * 255u + 32767u) / 65535u);
    }
  else
    {
      // Floats may lie outside 0 to 1. Those above are cut to 1 before scaling, so that the cast
      // to a byte cannot overflow; negatives become 0. 0.5 gives 127.5, which rounds to 128.
      const float *values = reinterpret_cast<const float *>(image.pixels.data()) + first;
      // NaN fails the test and becomes 0.
      for (size_t i = 0; i < n; i++)
        dst[i] = values[i] > 0 ? (guchar)std::lround(std::min(values[i], 1.0f) * 255) : 0;
    }
}

Image image_8bit(const Image &image)
{
  if (image.depth == IMAGE_U8)
    return image;
  const size_t rowbytes = (size_t)image.width * layout_bpp(image.type);
  Image out = {image.width, image.height, image.type,
               std::vector<guchar>(rowbytes * image.height), image.metadata};
  for (int y = 0; y < image.height; y++)
    image_row_8bit(image, 0, y, image.width, out.pixels.data() + y * rowbytes);
  return out;
}

// The reader owns its stream once image_open has handed it over; before that the pointer must be
// null here, or the file would be closed twice.
RowReader::~RowReader()
{
  if (file)
    std::fclose(file);
}

bool RowReader::read_all(std::vector<guchar> *pixels, size_t rowbytes, int height)
{
  // Room for the whole image is reserved once, so the resizes below never move the rows already
  // read. They fill the new rows with zeros band by band, so a file that breaks off early stops
  // before the rest of the buffer is touched.
  pixels->reserve(rowbytes * height);
  const int BAND = 16;
  for (int y = 0; y < height; y += BAND)
    {
      // The last band may be shorter: 40 rows are read as 16, 16 and 8.
      const int n = std::min(BAND, height - y);
      pixels->resize((y + n) * rowbytes);
      if (!read(pixels->data() + y * rowbytes, n))
        return false;
    }
  return true;
}

// Reads all rows and then the end of the file. Unlike image_read_all it prints no warning and
// catches no bad_alloc: the losses are added to the caller's list, and memory errors are the
// caller's to handle.
bool rows_load(RowReader *reader, Image *image, std::string *error,
               std::vector<std::string> *lost)
{
  if (!reader->read_all(&image->pixels, (size_t)image->width * image_bpp(*image), image->height) ||
      !reader->end())
    {
      *error = reader->error;
      return false;
    }
  lost->insert(lost->end(), reader->lost.begin(), reader->lost.end());
  return true;
}

// Chooses the decoder by content and returns it with the header filled in but no pixels read. Rows
// come next through the reader, then image_read_end. On failure the result is null, *error is set
// and *header is left alone.
std::unique_ptr<RowReader> image_open(const std::string &path, Image *header, std::string *error,
                                      guint64 max_pixels)
{
  FILE *file = g_fopen(path.c_str(), "rb");
  if (!file)
    {
      *error = "cannot open " + quoted(path) + ": " + g_strerror(errno);
      return nullptr;
    }
  guchar head[8];
  const size_t n = std::fread(head, 1, sizeof head, file);
  if (std::ferror(file))
    {
      *error = "cannot read " + quoted(path) + ": " + g_strerror(errno);
      std::fclose(file);
      return nullptr;
    }
  // The decoder has to see the signature again, so the stream goes back to its start. The TIFF
  // decoder gets the path instead of the stream.
  std::rewind(file);
  std::unique_ptr<RowReader> reader;
  Image out;
  try
    {
      switch (format_sniff(head, n))
        {
        case Format::png:
          reader = png_open(file, path, max_pixels, &out, error);
          break;
        case Format::jpeg:
          reader = jpeg_open(file, path, max_pixels, &out, error);
          break;
        case Format::tiff:
          reader = tiff_open(path, max_pixels, &out, error);
          break;
        case Format::unknown:
          *error = quoted(path) + " is not a PNG, TIFF or JPEG image";
          break;
        }
    }
  catch (const std::bad_alloc &)
    {
      *error = "not enough memory to read " + quoted(path);
      reader.reset();
    }
  if (!reader)
    {
      // A decoder that fails to open must leave the stream open, since it is closed here for every
      // format. On success the reader takes it over below and its destructor closes it.
      std::fclose(file);
      return nullptr;
    }
  reader->file = file;
  // Warns of what the header already lost and empties the list, so that image_read_end reports
  // only what turns up later and nothing is named twice.
  metadata_loss_warn(path, reader->lost);
  reader->lost.clear();
  ImageMetadata &m = out.metadata;
  // The file's own resolution wins; EXIF is asked only when there is none. exif_resolution changes
  // nothing unless both axes are positive, so a broken EXIF value leaves the resolution unset.
  if (m.x_resolution <= 0)
    exif_resolution(m.exif, &m.x_resolution, &m.y_resolution, &m.resolution_unit);
  *header = std::move(out);
  return reader;
}

// To be called after the last row. What follows the pixels can still fail the read or add metadata
// losses, so an image counts as read only once this returns true.
bool image_read_end(RowReader *reader, const std::string &path, std::string *error)
{
  if (!reader->end())
    {
      *error = reader->error;
      return false;
    }
  metadata_loss_warn(path, reader->lost);
  return true;
}

bool image_read_all(RowReader *reader, const std::string &path, Image *image, std::string *error)
{
  try
    {
      if (!reader->read_all(&image->pixels, (size_t)image->width * image_bpp(*image),
                            image->height))
        {
          *error = reader->error;
          return false;
        }
    }
  catch (const std::bad_alloc &)
    {
      *error = "not enough memory to read " + quoted(path);
      return false;
    }
  return image_read_end(reader, path, error);
}

bool image_load(const std::string &path, Image *image, std::string *error, guint64 max_pixels)
{
  // Built in a local image and moved at the end, so the caller's image is unchanged when the load
  // fails halfway.
  Image out;
  std::unique_ptr<RowReader> reader = image_open(path, &out, error, max_pixels);
  if (!reader || !image_read_all(reader.get(), path, &out, error))
    return false;
  *image = std::move(out);
  return true;
}

// Empty when the save may go ahead, otherwise the full message. It needs only the layout, depth
// and size, not the pixels, so it can be asked before any work is done. Format limits come first,
// then the file system.
std::string image_save_refusal(const std::string &path, GimpImageType type, ImageDepth depth,
                               guint64 width, guint64 height)
{
  const Format format = format_from_extension(path);
  if (format == Format::unknown)
    return "cannot tell the format of " + quoted(path) +
           " from its extension; use .png, .tif, .tiff, .jpg or .jpeg";
  if (format == Format::jpeg && layout_has_alpha(type))
    return "cannot save " + quoted(path) + " as JPEG, which has no alpha channel; use .png or .tif";
  if (format == Format::jpeg && depth != IMAGE_U8)
    return "cannot save " + quoted(path) +
           " as JPEG, which holds only 8-bit samples; use .png or .tif";
  if (format == Format::jpeg && std::max(width, height) > JPEG_SIDE_MAX)
    return "cannot save " + quoted(path) + " as JPEG, which holds at most " +
           std::to_string(JPEG_SIDE_MAX) + " pixels a side; use .png or .tif";
  if (format == Format::png && depth == IMAGE_FLOAT)
    return "cannot save " + quoted(path) +
           " as PNG, which holds no floating-point samples; use .tif";
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR))
    return "cannot write " + quoted(path) + ": it is a folder";
  gchar *dir = g_path_get_dirname(path.c_str());
  // The folder is what must be writable, because the save makes a new file there. errno is turned
  // into text at once, before other calls can change it, and is used only if access failed.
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
  // The buffer must be exactly as large as the header says, without row padding, since the writer
  // takes all the rows from it in one call.
  NITIDOR_ASSERT (image.pixels.size() == (size_t)image.width * image.height * image_bpp(image));
  ImageWriter writer;
  return writer.create(path, image, error, options) &&
         writer.write(image.pixels.data(), image.height, error) && writer.commit(error);
}

// Cleans up a save that was not committed. The encoder goes first because it may still use the
// stream, then the stream, then the temporary file. An empty temp_.path means there is no file to
// remove.
ImageWriter::~ImageWriter()
{
  rows_.reset();
  if (file_)
    std::fclose(file_);
  if (!temp_.path.empty())
    temp_file_discard(temp_);
}

// The libraries' own words for these say less.
bool ImageWriter::fail(std::string *error)
{
  std::string why = rows_ ? rows_->why : std::string();
  if (errno == EFBIG || errno == ENOSPC)
    why = g_strerror(errno);
  *error = "cannot write " + quoted(path_) + ": " + why;
  return false;
}

bool ImageWriter::create(const std::string &path, const Image &header, std::string *error,
                         const ImageSaveOptions &options)
{
  path_ = path;
  const std::string refusal =
      image_save_refusal(path, header.type, header.depth, header.width, header.height);
  if (!refusal.empty())
    {
      *error = refusal;
      return false;
    }
  const Format format = format_from_extension(path);
  std::string why;
  // Collected now but printed only by commit, together with what the encoder adds, so a save that
  // fails does not also warn about metadata.
  format_losses(format, header.metadata, &lost_);
  if (!temp_file_create(path, &temp_, &why))
    {
      // Without a temporary file there is nothing to discard; clearing the path tells the
      // destructor so.
      temp_.path.clear();
      *error = "cannot write " + quoted(path) + ": " + why;
      return false;
    }
  rows_ = rows_create(temp_.fd, format, path, header, options, &file_, &why, &lost_);
  if (!rows_)
    {
      if (errno == EFBIG || errno == ENOSPC)
        why = g_strerror(errno);
      *error = "cannot write " + quoted(path) + ": " + why;
      return false;
    }
  return true;
}

// Valid only between a successful create and commit, since rows_ does not exist outside that span.
// Rows are passed on in the order of the calls, top to bottom.
bool ImageWriter::write(const guchar *rows, int n, std::string *error)
{
  return rows_->write(rows, n) || fail(error);
}

bool ImageWriter::commit(std::string *error)
{
  // The steps have a fixed order: the encoder finishes its data, is destroyed while the stream is
  // still open, the stream is closed, and only then does the temporary file take the target's
  // name.
  bool ok = rows_->end();
  if (!ok)
    return fail(error);
  rows_.reset();
  // Buffered data may reach the disk only now, so a full disk can show up first in fclose. For a
  // TIFF file_ is null and there is nothing to close.
  if (file_ && std::fclose(file_) != 0)
    {
      // The stream is gone even when fclose fails, so the destructor must not close it again.
      // temp_.path is kept, which lets the destructor remove the incomplete file.
      file_ = nullptr;
      *error = "cannot write " + quoted(path_) + ": " + g_strerror(errno);
      return false;
    }
  file_ = nullptr;
  std::string why;
  ok = temp_file_commit(temp_, path_, &why);
  // Cleared whether or not the commit worked: from here on the destructor must not discard the
  // file.
  temp_.path.clear();
  if (!ok)
    {
      *error = "cannot write " + quoted(path_) + ": " + why;
      return false;
    }
  metadata_loss_warn(path_, lost_);
  return true;
}

namespace
{

Format format_of_content(const std::string &path)
{
  guchar head[8];
  FILE *file = g_fopen(path.c_str(), "rb");
  // A file that cannot be opened counts as zero bytes and so as unknown, with no error reported.
  const size_t n = file ? std::fread(head, 1, sizeof head, file) : 0;
  if (file)
    std::fclose(file);
  return format_sniff(head, n);
}

bool bytes_copy(FILE *from, int fd, std::string *why)
{
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, from)) > 0)
    for (size_t done = 0; done < n;)
      {
        const ssize_t wrote = write(fd, buffer + done, n - done);
        if (wrote < 0 && errno == EINTR)
          continue;
        if (wrote < 0)
          {
            *why = g_strerror(errno);
            return false;
          }
        done += wrote;
      }
  // fread returns 0 both at the end and on an error; only ferror tells them apart, and without
  // this test a broken read would pass for a complete copy.
  if (std::ferror(from))
    {
      *why = std::string("cannot read the input: ") + g_strerror(errno);
      return false;
    }
  return true;
}

}  // namespace

// Compares the input's content with the output's extension, so a PNG that is named .jpg still
// counts as a PNG.
bool image_format_kept(const std::string &from, const std::string &path)
{
  return format_of_content(from) == format_from_extension(path);
}

bool image_file_copy(const std::string &from, const std::string &path, std::string *error)
{
  FILE *in = g_fopen(from.c_str(), "rb");
  if (!in)
    {
      *error = "cannot open " + quoted(from) + ": " + g_strerror(errno);
      return false;
    }
  TempFile temp;
  std::string why;
  bool ok = temp_file_create(path, &temp, &why);
  if (ok)
    {
      ok = bytes_copy(in, temp.fd, &why);
      // The close comes first in the condition so that it happens even after a failed copy, while
      // its error is reported only if the copy had none of its own. It must succeed before the
      // commit, as it can reveal a failed write.
      if (close(temp.fd) != 0 && ok)
        {
          why = g_strerror(errno);
          ok = false;
        }
      if (ok)
        ok = temp_file_commit(temp, path, &why);
      else
        temp_file_discard(temp);
    }
  std::fclose(in);
  if (!ok)
    *error = "cannot write " + quoted(path) + ": " + why;
  return ok;
}

namespace
{

// For deep images only: the callers deal with IMAGE_U8 before they get here, and everything but
// IMAGE_U16 is taken as float.
GimpPrecision depth_precision(ImageDepth depth)
{
  return depth == IMAGE_U16 ? GIMP_PRECISION_U16_GAMMA : GIMP_PRECISION_FLOAT_LINEAR;
}

// The way back from depth_precision, with 8 bits added. A precision that this code does not give a
// drawable has no depth here.
ImageDepth precision_depth(GimpPrecision precision)
{
  switch (precision)
    {
    case GIMP_PRECISION_U8_GAMMA:
      return IMAGE_U8;
    case GIMP_PRECISION_U16_GAMMA:
      return IMAGE_U16;
    case GIMP_PRECISION_FLOAT_LINEAR:
      return IMAGE_FLOAT;
    default:
      NITIDOR_NOT_REACHED();
    }
}

gint32 deep_drawable_new(const Image &image)
{
  const gint32 id = memhost::create_deep_drawable(image.width, image.height, image.type,
                                                  depth_precision(image.depth));
  const GeglRectangle extent = {0, 0, image.width, image.height};
  // The pixels are copied in the drawable's own format with tightly packed rows, so the image's
  // type and depth must match those the drawable was made with. The caller may free its pixels
  // afterwards.
  gegl_buffer_set(memhost::buffer(id), &extent, 0, gimp_drawable_get_format(id),
                  image.pixels.data(), GEGL_AUTO_ROWSTRIDE);
  return id;
}

}  // namespace

// The host calls these from its C entries, which no exception may leave.
bool ImageStream::read(guchar *rows, int n)
{
  try
    {
      if (reader_->read(rows, n))
        return true;
      // The reason is kept in the stream's error member because the host only gets a bool; whoever
      // runs the filter finds the message there.
      error = reader_->error;
    }
  catch (const std::bad_alloc &)
    {
      error = "not enough memory to read the input";
    }
  return false;
}

bool ImageStream::write(const guchar *rows, int n)
{
  try
    {
      return writer_->write(rows, n, &error);
    }
  catch (const std::bad_alloc &)
    {
      error = "not enough memory to write the output";
    }
  return false;
}


gint32 ImageStream::drawable(const Image &header)
{
  // The stream is passed as both source and destination of the drawable, so it has to live as long
  // as the host may still read or write rows.
  if (header.depth == IMAGE_U8)
    return memhost::create_streamed_drawable(header.width, header.height, header.type, this,
                                             this);
  // GEGL's cache holds the tiles of a deeper drawable's buffers: enough
  // tile rows for the float path's bands and the filter's margin around
  // them, and no more, so that memory follows the width.
  const guint64 cache = std::max<guint64>(64 << 20, (guint64)16 * 64 * header.width *
                                                        image_bpp(header));
  gegl_init(nullptr, nullptr);  // which would set the cache's default
  // At least 64 MiB, otherwise 16 * 64 = 1024 rows of the image. RGBA float takes 16 bytes a
  // pixel, so the rows outgrow the minimum beyond a width of 4096; a width of 10000 gives
  // 163840000 bytes.
  g_object_set(gegl_config(), "tile-cache-size", cache, nullptr);
  return memhost::create_streamed_drawable(header.width, header.height, header.type, this, this,
                                           depth_precision(header.depth));
}

// Leaves the image as it was and gives the drawable a copy, so both hold the pixels at once;
// image_pixels_to_drawable avoids that.
gint32 image_to_drawable(const Image &image)
{
  if (image.depth != IMAGE_U8)
    return deep_drawable_new(image);
  const gint32 id = memhost::create_drawable(image.width, image.height, image.type);
  memhost::pixels(id) = image.pixels;
  return id;
}

gint32 image_pixels_to_drawable(Image *image)
{
  if (image->depth != IMAGE_U8)
    {
      const gint32 id = deep_drawable_new(*image);
      // Swapping with an empty vector frees the memory, which clear would keep as capacity.
      std::vector<guchar>().swap(image->pixels);
      return id;
    }
  const gint32 id =
      memhost::create_drawable(image->width, image->height, image->type, std::move(image->pixels));
  // A vector that was moved from is valid but need not be empty, and image_pixels_from_drawable
  // insists on an empty one. Size, type and depth stay in the image for that return trip.
  image->pixels.clear();
  return id;
}

// The counterpart of image_pixels_to_drawable: the image's size, type and depth must still
// describe the drawable. 8-bit pixels are moved out, so the drawable cannot be used for them
// afterwards; deeper ones are copied.
void image_pixels_from_drawable(Image *image, gint32 drawable_id)
{
  NITIDOR_ASSERT (image->pixels.empty());
  if (image->depth == IMAGE_U8)
    {
      image->pixels = std::move(memhost::pixels(drawable_id));
      return;
    }
  image->pixels.resize((size_t)image->width * image->height * image_bpp(*image));
  const GeglRectangle extent = {0, 0, image->width, image->height};
  gegl_buffer_get(memhost::buffer(drawable_id), &extent, 1.0, gimp_drawable_get_format(drawable_id),
                  image->pixels.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
}

Image drawable_to_image(gint32 drawable_id)
{
  Image image = {memhost::drawable_width(drawable_id),
                 memhost::drawable_height(drawable_id),
                 gimp_drawable_type(drawable_id),
                 {}};
  NITIDOR_ASSERT (image.type == GIMP_RGB_IMAGE || image.type == GIMP_RGBA_IMAGE ||
           image.type == GIMP_GRAY_IMAGE || image.type == GIMP_GRAYA_IMAGE);
  // Must be set before the pixels are fetched, because image_pixels_from_drawable sizes its buffer
  // by the depth. 8-bit pixels are copied here rather than moved, which leaves the drawable
  // intact.
  image.depth = precision_depth(gimp_image_get_precision(memhost::drawable_image(drawable_id)));
  if (image.depth == IMAGE_U8)
    image.pixels = memhost::pixels(drawable_id);
  else
    image_pixels_from_drawable(&image, drawable_id);
  return image;
}
