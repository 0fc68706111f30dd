// The built plug-in in a real headless GIMP 2.10 on images deeper than 8
// bits: every precision and layout, with and without a selection at the
// edges, set and read back pixel by pixel in the image's own format through
// Script-Fu, equal to the same run on the in-memory host that nitidor-cli
// uses; and 16-bit PNG and floating-point TIFF files loaded, filtered and
// exported by GIMP, equal to nitidor-cli on the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "host/memhost.h"
#include "settings/config.h"
#include "plugin/nitidor.h"
#include "cli/run_call.h"
#include "support/deep_file.h"
#include "support/deep_fixture.h"
#include "support/gimp_batch.h"
#include "support/gimp_session.h"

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

// Files GIMP loads, filters and exports in their own depth.
struct FileCase
{
  const char *name;
  const deep_file::Kind &kind;
  const DeepLayout &layout;
  bool selected;
};
const FileCase FILE_CASES[] = {
    {"png16-rgba", deep_file::KINDS[0], LAYOUTS[3], false},
    {"png16-graya-selection", deep_file::KINDS[0], LAYOUTS[1], true},
    {"float-gray-selection", deep_file::KINDS[2], LAYOUTS[0], true},
    {"float-rgba", deep_file::KINDS[2], LAYOUTS[3], false},
};
const int FILE_W = 40, FILE_H = 30;
// Along the right edge.
const int FILE_SEL_X = 22, FILE_SEL_Y = 4, FILE_SEL_W = 18, FILE_SEL_H = 20;

std::string file_in(const FileCase &c) { return std::string(c.name) + "-in" + c.kind.extension; }
std::string file_out(const FileCase &c, const char *who)
{
  return std::string(c.name) + "-" + who + c.kind.extension;
}

// Random values, beyond 0 .. 1 in floating point; alpha at least 0.1, so
// that no export may drop a transparent pixel's colour.
float_reference::Image file_values(const FileCase &c, unsigned seed)
{
  float_reference::Image v = float_reference::random_image(
      FILE_W, FILE_H, c.layout.nchannels, c.layout.ncolors, c.kind.floating ? -0.2 : 0.0,
      c.kind.floating ? 1.3 : 1.0, seed);
  if (c.layout.nchannels > c.layout.ncolors)
    for (size_t i = c.layout.ncolors; i < v.pixels.size(); i += c.layout.nchannels)
      v.pixels[i] = 0.1 + 0.9 * std::clamp(v.pixels[i], 0.0, 1.0);
  return deep_file::stored(c.kind, v);
}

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

// Script-Fu that sets a drawable's pixels from a list of byte vectors and
// reads them back as one text of numbers.
const char PIXEL_FUNCTIONS[] = R"scm(
(define (fill drw w pixels)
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

// Every plug-in run in GIMP starts a process that sets up babl and GEGL
// (about half a second), and the pixels travel one PDB call each: all cases
// in one GIMP took over a minute, close enough to its watchdog's limit that a
// busy machine passed it. So each precision gets a GIMP of its own, and the
// files one more, all running at once.
class GimpDeep : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    if (!gimp_installed())
      return;
    const size_t n = std::size(PRECISIONS) + 1;
    std::vector<GimpProcess> processes;
    for (size_t k = 0; k < n; k++)
      {
        sessions_.push_back(std::make_unique<GimpSession>(NITIDOR_PLUGIN));
        GimpSession &session = *sessions_.back();
        if (!session.ok())
          return;
        processes.push_back(
            session.start(session.results_prelude() + PIXEL_FUNCTIONS +
                              (k < n - 1 ? precision_script(PRECISIONS[k]) : files_script(session)),
                          std::string()));
      }
    for (size_t k = 0; k < n; k++)
      {
        // The watchdog ends every GIMP, so each wait ends too.
        sessions_[k]->wait(&processes[k], 1e9);
        const int status = processes[k].status;
        exits_.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        for (const auto &r : sessions_[k]->results())
          results_[r.first] = r.second;
      }
  }

  static void TearDownTestSuite() { sessions_.clear(); }

  void SetUp() override
  {
    if (!gimp_installed())
      GTEST_SKIP() << "gimp is not installed";
    ASSERT_FALSE(sessions_.empty());
    for (const auto &session : sessions_)
      ASSERT_TRUE(session->ok()) << session->error();
  }

  // Every check of session k's results names the session's outcome.
  static std::string outcome(size_t k)
  {
    if (exits_[k] == 124)
      return "GIMP passed its watchdog's limit and was stopped\n" + sessions_[k]->log();
    return sessions_[k]->log();
  }

  static std::string result(const std::string &name)
  {
    const auto found = results_.find(name);
    return found == results_.end() ? "(not reported)" : found->second;
  }

  static GimpSession &files_session() { return *sessions_.back(); }

  static std::string precision_script(const Precision &p)
  {
    std::string s;
    const std::string size = std::to_string(W) + " " + std::to_string(H);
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
            s += "  (try \"" + name + "\" (lambda () (plug-in-nitidor RUN-NONINTERACTIVE img drw " +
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

  static std::string files_script(const GimpSession &session)
  {
    std::string s;
    unsigned seed = 50;
    for (const FileCase &c : FILE_CASES)
      {
        deep_file::write(session.work_path(file_in(c)), c.kind, file_values(c, seed++));
        const std::string in = scheme_string(session.script_path(file_in(c)));
        const std::string out = scheme_string(session.script_path(file_out(c, "gimp")));
        s += "(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE " + in + " " + in +
             ")))\n"
             "       (drw (car (gimp-image-get-active-drawable img))))\n";
        if (c.selected)
          s += "  (gimp-image-select-rectangle img CHANNEL-OP-REPLACE " +
               std::to_string(FILE_SEL_X) + " " + std::to_string(FILE_SEL_Y) + " " +
               std::to_string(FILE_SEL_W) + " " + std::to_string(FILE_SEL_H) + ")\n";
        s += std::string("  (try \"") + c.name +
             "\" (lambda () (plug-in-nitidor RUN-NONINTERACTIVE img drw " + settings_scm(SETTINGS) +
             ")))\n";
        // In the image's own depth; PNG keeps transparent pixels' colours.
        if (c.kind.floating)
          s += std::string("  (try \"") + c.name +
               "-export\" (lambda () (file-tiff-save RUN-NONINTERACTIVE img drw " + out + " " +
               out + " 0)))\n";
        else
          s += std::string("  (try \"") + c.name +
               "-export\" (lambda () (file-png-save2 RUN-NONINTERACTIVE img drw " + out + " " +
               out + " 0 1 0 0 0 0 0 0 1)))\n";
        s += "  (gimp-image-delete img))\n";
      }
    return s;
  }

  static std::vector<std::unique_ptr<GimpSession>> sessions_;
  static std::vector<int> exits_;
  static std::map<std::string, std::string> results_;
};

std::vector<std::unique_ptr<GimpSession>> GimpDeep::sessions_;
std::vector<int> GimpDeep::exits_;
std::map<std::string, std::string> GimpDeep::results_;

TEST_F(GimpDeep, EveryPrecisionAndLayoutEqualsTheInMemoryRun)
{
  for (size_t k = 0; k < std::size(PRECISIONS); k++)
    for (const DeepLayout &l : LAYOUTS)
      for (bool selected : {false, true})
        {
          const Precision &p = PRECISIONS[k];
          const std::string name = case_name(p, l, selected);
          SCOPED_TRACE(name);
          ASSERT_EQ("ok", result(name)) << outcome(k);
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

// GIMP on a 16-bit PNG or a floating-point TIFF gives what nitidor-cli
// gives on the same file, in the same depth and layout.
TEST_F(GimpDeep, FilesEqualNitidorCliOnTheSameFile)
{
  for (const FileCase &c : FILE_CASES)
    {
      SCOPED_TRACE(c.name);
      ASSERT_EQ("ok", result(c.name)) << outcome(sessions_.size() - 1);
      ASSERT_EQ("ok", result(std::string(c.name) + "-export")) << outcome(sessions_.size() - 1);
      std::vector<std::string> rect;
      if (c.selected)
        rect = {"--rect", std::to_string(FILE_SEL_X), std::to_string(FILE_SEL_Y),
                std::to_string(FILE_SEL_W), std::to_string(FILE_SEL_H)};
      const GimpSession &session = files_session();
      cli_sharpened(NITIDOR_CLI, session.work_path(file_in(c)),
                    session.work_path(file_out(c, "cli")), SETTINGS, rect);
      const deep_file::Contents gimp = deep_file::read(session.work_path(file_out(c, "gimp")));
      const deep_file::Contents cli = deep_file::read(session.work_path(file_out(c, "cli")));
      EXPECT_EQ(c.kind.bits, gimp.bits)
          << "precision " << result(std::string(c.name) + "-precision");
      EXPECT_EQ(c.kind.floating, gimp.floating);
      EXPECT_EQ(c.layout.nchannels, gimp.values.nchannels);
      ASSERT_EQ(cli.values.pixels.size(), gimp.values.pixels.size());
      for (size_t i = 0; i < cli.values.pixels.size(); i++)
        {
          const double want = cli.values.pixels[i], got = gimp.values.pixels[i];
          if (c.kind.floating)
            ASSERT_LE(std::fabs(got - want), 1e-6 * std::max(1.0, std::fabs(want)))
                << "value " << i;
          else
            ASSERT_EQ(want, got) << "value " << i;
        }
    }
}

}  // namespace
