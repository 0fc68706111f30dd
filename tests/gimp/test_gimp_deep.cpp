// The built plug-in in a real headless GIMP 2.10 on images deeper than 8
// bits: every precision and layout, with and without a selection at the
// edges, set and read back pixel by pixel in the image's own format through
// Script-Fu, equal to the same run on the in-memory host that nitidor-cli
// uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "host/memhost.h"
#include "plugin/config.h"
#include "plugin/nitidor.h"
#include "cli/run_call.h"
#include "support/deep_fixture.h"
#include "support/gimp_batch.h"

namespace
{

using deep_fixture::deep_drawable;
using deep_fixture::LAYOUTS;
using deep_fixture::native_bytes;
using deep_fixture::Precision;
using deep_fixture::PRECISIONS;
// gimp_batch.h has a Layout of its own.
using DeepLayout = deep_fixture::Layout;

const int W = 12, H = 10;
const NitidorConfig SETTINGS = {2, 1.5, 0.3, 0.7, 0.02};
// The top right corner.
const int SEL_X = 6, SEL_Y = 0, SEL_W = 6, SEL_H = 5;

std::string case_name(const Precision &p, const DeepLayout &l, bool selected)
{
  return std::string(p.name) + "-" + l.name + (selected ? "-selection" : "");
}

std::vector<guchar> input_bytes(const Precision &p, const DeepLayout &l)
{
  memhost::reset();
  return native_bytes(deep_drawable(W, H, l, p, 31), l, p);
}

// What the in-memory host makes of the same bytes.
std::vector<guchar> memhost_result(const Precision &p, const DeepLayout &l, bool selected)
{
  memhost::reset();
  const gint32 id = deep_drawable(W, H, l, p, 31);
  if (selected)
    memhost::set_selection(id, SEL_X, SEL_Y, SEL_W, SEL_H);
  const std::vector<GimpParam> params = run_arguments(GIMP_RUN_NONINTERACTIVE, id, SETTINGS);
  gint nvalues = 0;
  GimpParam *values = nullptr;
  run("plug_in_nitidor", (gint)params.size(), params.data(), &nvalues, &values);
  EXPECT_EQ(GIMP_PDB_SUCCESS, values[0].data.d_status);
  return native_bytes(id, l, p);
}

// GIMP merges a shadow through a selection in single precision, whatever the
// image's (and by way of linear light): u32 and double values then keep
// about 24 bits of the range. Float values may move by their last bits even
// without a selection, now and then. Where got and want differ by more than
// 1e-6 of the range (or of the value, beyond it); empty if nowhere.
std::string single_precision_difference(const std::vector<guchar> &want,
                                        const std::vector<guchar> &got, const Precision &p)
{
  if (want.size() != got.size())
    return "size " + std::to_string(got.size()) + " != " + std::to_string(want.size());
  for (size_t i = 0; i < want.size(); i += p.bytes)
    {
      double a, b;
      if (p.max)
        {
          uint32_t u, v;
          std::memcpy(&u, &want[i], 4);
          std::memcpy(&v, &got[i], 4);
          a = u / p.max, b = v / p.max;
        }
      else if (p.bytes == 4)
        {
          float u, v;
          std::memcpy(&u, &want[i], 4);
          std::memcpy(&v, &got[i], 4);
          a = u, b = v;
        }
      else
        {
          std::memcpy(&a, &want[i], 8);
          std::memcpy(&b, &got[i], 8);
        }
      if (!(std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(a))))
        return "value " + std::to_string(i / p.bytes) + ": " + std::to_string(b) +
               " != " + std::to_string(a);
    }
  return "";
}

class GimpDeep : public GimpBatchTest
{
protected:
  static void SetUpTestSuite() { run_suite(NITIDOR_PLUGIN, script); }

  static std::string script()
  {
    std::string s = script_prelude();
    s += R"scm((define (fill drw w pixels)
  (let loop ((i 0) (ps pixels))
    (if (pair? ps)
        (begin (gimp-drawable-set-pixel drw (modulo i w) (quotient i w)
                                        (vector-length (car ps)) (car ps))
               (loop (+ i 1) (cdr ps))))))
(define (pixels-text drw w h)
  (let loop ((i (- (* w h) 1)) (acc '()))
    (if (< i 0)
        (apply string-append acc)
        (loop (- i 1)
              (append (map (lambda (b) (string-append (number->string b) " "))
                           (vector->list (cadr (gimp-drawable-get-pixel drw (modulo i w)
                                                                        (quotient i w)))))
                      acc)))))
)scm";
    const std::string size = std::to_string(W) + " " + std::to_string(H);
    for (const Precision &p : PRECISIONS)
      for (const DeepLayout &l : LAYOUTS)
        {
          const std::vector<guchar> bytes = input_bytes(p, l);
          const size_t bpp = (size_t)l.nchannels * p.bytes;
          std::string pixels = "(list";
          for (size_t i = 0; i < bytes.size(); i += bpp)
            {
              pixels += " #(";
              for (size_t k = 0; k < bpp; k++)
                pixels += std::to_string(bytes[i + k]) + " ";
              pixels += ")";
            }
          pixels += ")";
          for (bool selected : {false, true})
            {
              const std::string name = case_name(p, l, selected);
              s += std::string("(let* ((img (car (gimp-image-new-with-precision ") + size + " " +
                   (l.ncolors == 3 ? "RGB " : "GRAY ") + p.scheme +
                   ")))\n"
                   "       (drw (car (gimp-layer-new img " +
                   size + " " + l.scheme +
                   " \"deep\" 100 LAYER-MODE-NORMAL))))\n"
                   "  (gimp-image-insert-layer img drw 0 0)\n"
                   "  (fill drw " +
                   std::to_string(W) + " " + pixels + ")\n";
              if (selected)
                s += "  (gimp-image-select-rectangle img CHANNEL-OP-REPLACE " +
                     std::to_string(SEL_X) + " " + std::to_string(SEL_Y) + " " +
                     std::to_string(SEL_W) + " " + std::to_string(SEL_H) + ")\n";
              s += "  (try \"" + name +
                   "\" (lambda () (plug-in-nitidor RUN-NONINTERACTIVE img drw " +
                   settings_scm(SETTINGS) +
                   ")))\n"
                   "  (report \"" +
                   name + "-pixels\" (pixels-text drw " + size +
                   "))\n"
                   "  (gimp-image-delete img))\n";
            }
        }
    return s;
  }
};

TEST_F(GimpDeep, EveryPrecisionAndLayoutEqualsTheInMemoryRun)
{
  for (const Precision &p : PRECISIONS)
    for (const DeepLayout &l : LAYOUTS)
      for (bool selected : {false, true})
        {
          const std::string name = case_name(p, l, selected);
          SCOPED_TRACE(name);
          ASSERT_EQ("ok", result(name)) << log_;
          std::istringstream text(result(name + "-pixels"));
          std::vector<guchar> got;
          for (int b; text >> b;)
            got.push_back((guchar)b);
          const std::vector<guchar> want = memhost_result(p, l, selected);
          if (p.bytes == 2 || (!selected && p.max))
            EXPECT_EQ(want, got);
          else
            EXPECT_EQ("", single_precision_difference(want, got, p));
        }
}

}  // namespace
