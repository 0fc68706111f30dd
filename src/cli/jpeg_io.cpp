// JPEG files through libjpeg. Its fatal errors, and the warnings that mean
// corrupt data, reach us by longjmp: every setjmp sits in a small function
// that holds no C++ object, so a jump never skips a destructor; the callers
// own the library state and the buffers.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <glib.h>

#include "cli/codec.h"

namespace
{

// The application markers that carry metadata, by their leading signature.
const char EXIF_SIGNATURE[] = "Exif\0";  // with its terminator, six bytes
const size_t EXIF_SIGNATURE_SIZE = 6;
const char XMP_SIGNATURE[] = "http://ns.adobe.com/xap/1.0/";  // with its terminator
// The rest of an XMP packet too large for one marker.
const char XMP_EXTENSION_SIGNATURE[] = "http://ns.adobe.com/xmp/extension/";
const char PHOTOSHOP_SIGNATURE[] = "Photoshop 3.0";  // with its terminator
const unsigned MARKER_MAX = 65533;                   // payload of one marker

// Beyond this many scans a progressive file only burns time.
const int MAX_SCANS = 1000;
const int DEFAULT_QUALITY = 95;

const unsigned ICC_MARKER_MAX = 65519;  // payload of one APP2 marker after its header
const size_t ICC_MARKERS_MAX = 255;      // the sequence numbers a marker's byte can count

struct JpegError
{
  jpeg_error_mgr mgr;  // first: libjpeg hands back a pointer to it
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool icc_broken;  // the ICC markers did not form one profile
};

void jpeg_error_exit(j_common_ptr cinfo)
{
  JpegError *e = reinterpret_cast<JpegError *>(cinfo->err);
  cinfo->err->format_message(cinfo, e->message);
  std::longjmp(e->jump, 1);
}

// Nothing is printed. libjpeg goes on after corrupt data by making up grey
// pixels, which must not pass for the picture, so its warnings end the read;
// only the two about unknown version and colour transform codes are
// harmless, and a broken chain of ICC markers costs the profile only.
// The ICC warning is told by its text: its code in the library need not be
// the one its header gives.
bool icc_warning(const jpeg_error_mgr *err)
{
  const int code = err->msg_code;
  return code >= 0 && code <= err->last_jpeg_message && err->jpeg_message_table[code] &&
         std::strstr(err->jpeg_message_table[code], "bad ICC marker");
}

void jpeg_emit_message(j_common_ptr cinfo, int level)
{
  const int code = cinfo->err->msg_code;
  if (level < 0 && icc_warning(cinfo->err))
    reinterpret_cast<JpegError *>(cinfo->err)->icc_broken = true;
  else if (level < 0 && code != JWRN_JFIF_MAJOR && code != JWRN_ADOBE_XFORM)
    jpeg_error_exit(cinfo);
}

void jpeg_error_init(JpegError *e)
{
  std::memset(e, 0, sizeof *e);
  jpeg_std_error(&e->mgr);
  e->mgr.error_exit = jpeg_error_exit;
  e->mgr.emit_message = jpeg_emit_message;
}

void jpeg_scan_limit(j_common_ptr cinfo)
{
  const jpeg_decompress_struct *d = reinterpret_cast<jpeg_decompress_struct *>(cinfo);
  if (d->input_scan_number > MAX_SCANS)
    {
      JpegError *e = reinterpret_cast<JpegError *>(cinfo->err);
      g_snprintf(e->message, sizeof e->message, "more than %d scans", MAX_SCANS);
      std::longjmp(e->jump, 1);
    }
}

struct JpegReader
{
  JpegError error;
  jpeg_decompress_struct cinfo;
  jpeg_progress_mgr progress;
  // Zeroed first, so that destroying after a failed create is safe.
  JpegReader()
  {
    jpeg_error_init(&error);
    std::memset(&cinfo, 0, sizeof cinfo);
    std::memset(&progress, 0, sizeof progress);
    cinfo.err = &error.mgr;
    progress.progress_monitor = jpeg_scan_limit;
  }
  ~JpegReader() { jpeg_destroy_decompress(&cinfo); }
};

struct JpegWriter
{
  JpegError error;
  jpeg_compress_struct cinfo;
  JpegWriter()
  {
    jpeg_error_init(&error);
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = &error.mgr;
  }
  ~JpegWriter() { jpeg_destroy_compress(&cinfo); }
};

// Reads the header and the markers up to the first scan; *icc gets the ICC
// profile, which the caller frees.
bool jpeg_header_read(JpegReader *r, FILE *file, JOCTET **icc, unsigned *icc_length)
{
  if (setjmp(r->error.jump))
    return false;
  jpeg_create_decompress(&r->cinfo);
  r->cinfo.progress = &r->progress;
  jpeg_stdio_src(&r->cinfo, file);
  jpeg_save_markers(&r->cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(&r->cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_save_markers(&r->cinfo, JPEG_APP0 + 13, 0xFFFF);
  jpeg_save_markers(&r->cinfo, JPEG_COM, 0xFFFF);
  jpeg_read_header(&r->cinfo, TRUE);
  jpeg_read_icc_profile(&r->cinfo, icc, icc_length);
  return true;
}

bool jpeg_decompress_start(JpegReader *r, size_t rowbytes)
{
  if (setjmp(r->error.jump))
    return false;
  jpeg_start_decompress(&r->cinfo);
  if ((size_t)r->cinfo.output_width * r->cinfo.output_components != rowbytes)
    {
      g_strlcpy(r->error.message, "unexpected output size", sizeof r->error.message);
      return false;
    }
  return true;
}

bool jpeg_rows_read(JpegReader *r, guchar *dst, size_t rowbytes, int n)
{
  if (setjmp(r->error.jump))
    return false;
  for (int k = 0; k < n; k++)
    {
      JSAMPROW row = dst + k * rowbytes;
      jpeg_read_scanlines(&r->cinfo, &row, 1);
    }
  return true;
}

bool jpeg_decompress_finish(JpegReader *r)
{
  if (setjmp(r->error.jump))
    return false;
  jpeg_finish_decompress(&r->cinfo);
  return true;
}

bool marker_is(const jpeg_marker_struct *m, int code, const char *signature, size_t size)
{
  return m->marker == code && m->data_length >= size && !std::memcmp(m->data, signature, size);
}

void marker_rest(const jpeg_marker_struct *m, size_t skip, std::vector<guchar> *to)
{
  to->insert(to->end(), m->data + skip, m->data + m->data_length);
}

// A comment's bytes have no stated encoding: UTF-8 when they read as it,
// else taken for Latin-1, as a PNG text would hold them.
ImageText comment_text(const jpeg_marker_struct *m)
{
  const std::string text(m->data, m->data + m->data_length);
  bool ascii = true;
  for (unsigned char c : text)
    ascii = ascii && c < 0x80;
  const bool utf8 = !ascii && g_utf8_validate(text.data(), (gssize)text.size(), nullptr);
  return {COMMENT_KEY, text, false, utf8, "", ""};
}

// The comments, each in as many markers as it needs.
void comments_write(j_compress_ptr c, const std::vector<ImageText> &texts)
{
  for (const ImageText &t : texts)
    if (t.key == COMMENT_KEY)
      for (size_t at = 0; at < t.text.size(); at += MARKER_MAX)
        jpeg_write_marker(c, JPEG_COM, (const JOCTET *)t.text.data() + at,
                          (unsigned)std::min<size_t>(MARKER_MAX, t.text.size() - at));
}

// libjpeg's tables for each quality, compared with the file's: the closest
// is the quality it was most likely written at.
int quality_estimate(const jpeg_decompress_struct &d)
{
  const JQUANT_TBL *luma = d.quant_tbl_ptrs[0];
  if (!luma)
    return DEFAULT_QUALITY;
  const JQUANT_TBL *chroma = d.num_components > 1 ? d.quant_tbl_ptrs[1] : nullptr;
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  c.in_color_space = JCS_RGB;
  c.input_components = 3;
  jpeg_set_defaults(&c);
  int best = DEFAULT_QUALITY;
  long best_distance = -1;
  for (int q = 1; q <= 100; q++)
    {
      jpeg_set_quality(&c, q, TRUE);
      long distance = 0;
      for (int i = 0; i < DCTSIZE2; i++)
        {
          distance += std::labs((long)luma->quantval[i] - c.quant_tbl_ptrs[0]->quantval[i]);
          if (chroma)
            distance += std::labs((long)chroma->quantval[i] - c.quant_tbl_ptrs[1]->quantval[i]);
        }
      if (best_distance < 0 || distance < best_distance)
        {
          best = q;
          best_distance = distance;
        }
    }
  jpeg_destroy_compress(&c);
  return best;
}

void jpeg_metadata_get(const jpeg_decompress_struct &d, ImageMetadata *m)
{
  for (const jpeg_marker_struct *k = d.marker_list; k; k = k->next)
    if (marker_is(k, JPEG_APP0 + 1, EXIF_SIGNATURE, EXIF_SIGNATURE_SIZE) && m->exif.empty())
      marker_rest(k, EXIF_SIGNATURE_SIZE, &m->exif);
    else if (marker_is(k, JPEG_APP0 + 1, XMP_SIGNATURE, sizeof XMP_SIGNATURE) && m->xmp.empty())
      marker_rest(k, sizeof XMP_SIGNATURE, &m->xmp);
    else if (marker_is(k, JPEG_APP0 + 1, XMP_EXTENSION_SIGNATURE, sizeof XMP_EXTENSION_SIGNATURE))
      {
        m->xmp_extension.emplace_back();
        marker_rest(k, sizeof XMP_EXTENSION_SIGNATURE, &m->xmp_extension.back());
      }
    else if (marker_is(k, JPEG_APP0 + 13, PHOTOSHOP_SIGNATURE, sizeof PHOTOSHOP_SIGNATURE))
      marker_rest(k, sizeof PHOTOSHOP_SIGNATURE, &m->iptc);
    else if (k->marker == JPEG_COM)
      m->texts.push_back(comment_text(k));
  m->orientation = exif_orientation(m->exif);
  if (d.saw_JFIF_marker && d.X_density > 0 && d.Y_density > 0)
    {
      m->resolution_unit = d.density_unit <= 2 ? d.density_unit : 0;
      m->x_resolution = d.X_density;
      m->y_resolution = d.Y_density;
    }
  m->jpeg_quality = quality_estimate(d);
  if (d.num_components == 3)
    {
      m->jpeg_h_sampling = std::max(1, d.comp_info[0].h_samp_factor / d.comp_info[1].h_samp_factor);
      m->jpeg_v_sampling = std::max(1, d.comp_info[0].v_samp_factor / d.comp_info[1].v_samp_factor);
    }
}

// One marker of signature and data, left out when it cannot fit.
void marker_write(j_compress_ptr c, int code, const char *signature, size_t size,
                  const std::vector<guchar> &data)
{
  if (data.empty() || size + data.size() > MARKER_MAX)
    return;
  jpeg_write_m_header(c, code, (unsigned)(size + data.size()));
  for (size_t i = 0; i < size; i++)
    jpeg_write_m_byte(c, signature[i]);
  for (guchar b : data)
    jpeg_write_m_byte(c, b);
}

// An EXIF block too large for its marker is rebuilt, losing its thumbnail as
// the common tools do, or else all but the orientation.
void exif_fit(int orientation, std::vector<guchar> *exif, std::vector<std::string> *lost)
{
  if (EXIF_SIGNATURE_SIZE + exif->size() <= MARKER_MAX)
    return;
  const size_t size = exif->size();
  ExifParts parts;
  const bool parsed = exif_parse(*exif, &parts);
  if (parsed)
    *exif = exif_build(parts);
  const bool fits = EXIF_SIGNATURE_SIZE + exif->size() <= MARKER_MAX;
  if (!fits)
    *exif = orientation > 1 ? exif_for_orientation(orientation) : std::vector<guchar>();
  lost->push_back("the EXIF block of " + std::to_string(size) +
                  " bytes is larger than a JPEG marker holds, " +
                  (!fits             ? "left out but for the orientation"
                   : parts.thumbnail ? "written without its thumbnail"
                                     : "rebuilt"));
  if (fits)
    exif_lost(parts, lost);
}

// marker_write leaves out what a marker cannot hold; this says so.
void marker_fit_check(const char *what, size_t signature_size, const std::vector<guchar> &data,
                      std::vector<std::string> *lost)
{
  if (signature_size + data.size() > MARKER_MAX)
    lost->push_back("the " + std::string(what) + " of " + std::to_string(data.size()) +
                    " bytes is larger than a JPEG marker holds, left out");
}

bool jpeg_header_write(JpegWriter *w, FILE *file, const Image *image, int quality,
                       const std::vector<guchar> *exif)
{
  if (setjmp(w->error.jump))
    return false;
  const ImageMetadata &m = image->metadata;
  jpeg_create_compress(&w->cinfo);
  jpeg_stdio_dest(&w->cinfo, file);
  w->cinfo.image_width = image->width;
  w->cinfo.image_height = image->height;
  w->cinfo.input_components = image_bpp(*image);
  w->cinfo.in_color_space = image->type == GIMP_GRAY_IMAGE ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&w->cinfo);
  jpeg_set_quality(&w->cinfo, quality, TRUE);
  if (w->cinfo.num_components == 3)
    {
      w->cinfo.comp_info[0].h_samp_factor = m.jpeg_h_sampling;
      w->cinfo.comp_info[0].v_samp_factor = m.jpeg_v_sampling;
      for (int c = 1; c < 3; c++)
        w->cinfo.comp_info[c].h_samp_factor = w->cinfo.comp_info[c].v_samp_factor = 1;
    }
  if (m.x_resolution > 0 && m.y_resolution > 0 && m.x_resolution <= 65535 &&
      m.y_resolution <= 65535)
    {
      w->cinfo.density_unit = (UINT8)m.resolution_unit;
      w->cinfo.X_density = (UINT16)(m.x_resolution + 0.5);
      w->cinfo.Y_density = (UINT16)(m.y_resolution + 0.5);
    }
  jpeg_start_compress(&w->cinfo, TRUE);
  marker_write(&w->cinfo, JPEG_APP0 + 1, EXIF_SIGNATURE, EXIF_SIGNATURE_SIZE, *exif);
  if (!m.icc.empty() && m.icc.size() <= ICC_MARKER_MAX * ICC_MARKERS_MAX)
    jpeg_write_icc_profile(&w->cinfo, m.icc.data(), (unsigned)m.icc.size());
  marker_write(&w->cinfo, JPEG_APP0 + 1, XMP_SIGNATURE, sizeof XMP_SIGNATURE, m.xmp);
  if (!m.xmp.empty())
    for (const std::vector<guchar> &part : m.xmp_extension)
      marker_write(&w->cinfo, JPEG_APP0 + 1, XMP_EXTENSION_SIGNATURE,
                   sizeof XMP_EXTENSION_SIGNATURE, part);
  marker_write(&w->cinfo, JPEG_APP0 + 13, PHOTOSHOP_SIGNATURE, sizeof PHOTOSHOP_SIGNATURE, m.iptc);
  comments_write(&w->cinfo, m.texts);
  return true;
}

bool jpeg_rows_write(JpegWriter *w, const guchar *rows, size_t rowbytes, int n)
{
  if (setjmp(w->error.jump))
    return false;
  for (int k = 0; k < n; k++)
    {
      JSAMPROW row = const_cast<guchar *>(rows) + k * rowbytes;
      jpeg_write_scanlines(&w->cinfo, &row, 1);
    }
  return true;
}

bool jpeg_compress_finish(JpegWriter *w)
{
  if (setjmp(w->error.jump))
    return false;
  jpeg_finish_compress(&w->cinfo);
  return true;
}

class JpegRowReader : public RowReader
{
public:
  JpegReader r;
  std::string damaged;
  size_t rowbytes = 0;

  bool read(guchar *dst, int n) override
  {
    if (jpeg_rows_read(&r, dst, rowbytes, n))
      return true;
    error = damaged + r.error.message + ")";
    return false;
  }

  bool end() override
  {
    if (jpeg_decompress_finish(&r))
      return true;
    error = damaged + r.error.message + ")";
    return false;
  }
};

class JpegRowWriter : public RowWriter
{
public:
  JpegWriter w;
  size_t rowbytes = 0;

  bool write(const guchar *src, int n) override
  {
    if (jpeg_rows_write(&w, src, rowbytes, n))
      return true;
    why = w.error.message;
    return false;
  }

  bool end() override
  {
    if (jpeg_compress_finish(&w))
      return true;
    why = w.error.message;
    return false;
  }
};

}  // namespace

std::unique_ptr<RowReader> jpeg_open(FILE *file, const std::string &path, guint64 max_pixels,
                                     Image *header, std::string *error)
{
  auto reader = std::make_unique<JpegRowReader>();
  reader->damaged = quoted(path) + " is a damaged or truncated JPEG file (";
  JpegReader &r = reader->r;
  JOCTET *icc = nullptr;
  unsigned icc_length = 0;
  const bool header_read = jpeg_header_read(&r, file, &icc, &icc_length);
  std::vector<guchar> profile(icc, icc + icc_length);
  std::free(icc);
  if (!header_read)
    {
      *error = reader->damaged + r.error.message + ")";
      return nullptr;
    }
  int channels;
  switch (r.cinfo.jpeg_color_space)
    {
    case JCS_GRAYSCALE:
      r.cinfo.out_color_space = JCS_GRAYSCALE;
      channels = 1;
      break;
    case JCS_YCbCr:
    case JCS_RGB:
      r.cinfo.out_color_space = JCS_RGB;
      channels = 3;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      *error = quoted(path) + " is a CMYK JPEG; only grey and RGB images are supported";
      return nullptr;
    default:
      *error = quoted(path) + " is a JPEG in an unknown colour model; only grey and RGB "
                              "images are supported";
      return nullptr;
    }
  if (!size_check(path, r.cinfo.image_width, r.cinfo.image_height, channels, max_pixels, error))
    return nullptr;
  // What libjpeg may hold besides the rows handed out: a progressive file's
  // coefficients, two bytes a sample, and its working buffers.
  r.cinfo.mem->max_memory_to_use =
      (long)((guint64)(r.cinfo.image_width + 16) * (r.cinfo.image_height + 16) *
                 r.cinfo.num_components * 2 +
             (64 << 20));

  Image out = {
      (int)r.cinfo.image_width, (int)r.cinfo.image_height, layout_for_channels(channels), {}};
  // The saved markers live until the decompression ends.
  jpeg_metadata_get(r.cinfo, &out.metadata);
  out.metadata.icc = std::move(profile);
  reader->rowbytes = (size_t)out.width * channels;
  if (!jpeg_decompress_start(&r, reader->rowbytes))
    {
      *error = reader->damaged + r.error.message + ")";
      return nullptr;
    }
  if (r.error.icc_broken)
    reader->lost.push_back("the ICC profile's markers do not form one profile, left out");
  *header = std::move(out);
  return reader;
}

bool jpeg_load(FILE *file, const std::string &path, guint64 max_pixels, Image *image,
               std::string *error, std::vector<std::string> *lost)
{
  Image out;
  std::unique_ptr<RowReader> reader = jpeg_open(file, path, max_pixels, &out, error);
  if (!reader || !rows_load(reader.get(), &out, error, lost))
    return false;
  *image = std::move(out);
  return true;
}

std::unique_ptr<RowWriter> jpeg_create(FILE *file, const Image &header, int quality,
                                       std::string *why, std::vector<std::string> *lost)
{
  const ImageMetadata &m = header.metadata;
  // EXIF is the one place a JPEG keeps its orientation.
  std::vector<guchar> exif =
      m.exif.empty() && m.orientation > 1 ? exif_for_orientation(m.orientation) : m.exif;
  exif_fit(m.orientation, &exif, lost);
  marker_fit_check("XMP packet", sizeof XMP_SIGNATURE, m.xmp, lost);
  marker_fit_check("IPTC block", sizeof PHOTOSHOP_SIGNATURE, m.iptc, lost);
  if (m.icc.size() > ICC_MARKER_MAX * ICC_MARKERS_MAX)
    lost->push_back("the ICC profile of " + std::to_string(m.icc.size()) +
                    " bytes is larger than 255 JPEG markers hold, left out");
  if (quality == 0)
    quality = m.jpeg_quality ? m.jpeg_quality : DEFAULT_QUALITY;
  auto writer = std::make_unique<JpegRowWriter>();
  writer->rowbytes = (size_t)header.width * image_bpp(header);
  if (!jpeg_header_write(&writer->w, file, &header, quality, &exif))
    {
      *why = writer->w.error.message;
      return nullptr;
    }
  return writer;
}
