// The plug-in's run entry on the in-memory host: where the settings come
// from, what is refused and how, and the pixels it writes, judged by the
// independent reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "cli/run_call.h"
#include "pixels/layout.h"
#include "host/memhost.h"
#include "settings/config.h"
#include "settings/table.h"
#include "plugin/nitidor.h"
#include "support/run_reference.h"
#include "support/post_reference.h"
#include "support/reference.h"

namespace
{

// NaN compares false with every number, so a range check made only of "too small" and "too large"
// comparisons lets it pass. The refused settings and the stored records below therefore include it
// beside plain out-of-range values.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

struct Outcome
{
  GimpPDBStatusType status;
  std::string message;  // the second return value, empty when there is none
};

// Calls the plug-in's entry and checks the shape of the answer on the way: a status first, then a
// string exactly when the status is not success. These are EXPECT checks, so the caller still gets
// the outcome and can judge it.
Outcome run_with(const std::vector<GimpParam> &params)
{
  gint nvalues = 0;
  GimpParam *values = nullptr;
  run("plug_in_nitidor", (gint)params.size(), params.data(), &nvalues, &values);
  EXPECT_TRUE(nvalues == 1 || nvalues == 2);
  EXPECT_EQ(values[0].type, GIMP_PDB_STATUS);
  // The text is copied into a std::string, so the outcome stays valid whatever a later run does
  // with its return values.
  Outcome outcome = {values[0].data.d_status, std::string()};
  if (nvalues == 2)
    {
      EXPECT_EQ(values[1].type, GIMP_PDB_STRING);
      outcome.message = values[1].data.d_string;
    }
  // A success answers the status alone; every error says why, but a cancel.
  EXPECT_EQ(nvalues == 2, outcome.status != GIMP_PDB_SUCCESS);
  return outcome;
}

// Passes the settings as arguments of the call, so the result must not depend on a stored record.
Outcome run_noninteractive(gint32 drawable_id, const NitidorConfig &config)
{
  return run_with(run_arguments(GIMP_RUN_NONINTERACTIVE, drawable_id, config));
}

// A drawable filled with the reference's random bytes; returns its id.
gint32 drawable_random(int width, int height, GimpImageType type, unsigned seed,
                       reference::Image *image)
{
  *image = reference::random_image(width, height, layout_bpp(type), layout_colors(type), seed);
  const gint32 id = memhost::create_drawable(width, height, type);
  // The host hands out a reference to the drawable's own bytes, so this assignment fills the
  // drawable. The sizes agree because the image was made with the bytes per pixel of the same
  // type.
  memhost::pixels(id) = image->pixels;
  return id;
}

// Looks under the same key that the last-values test stores its records with; the bytes themselves
// are dropped, as only their presence counts.
bool settings_stored()
{
  std::vector<guchar> bytes;
  return memhost::stored_data("plug_in_nitidor", &bytes);
}

// The record is the raw memory of the struct, so its length is part of its format. With an int and
// four doubles it takes 40 bytes where doubles align to 8, which is why 41 bytes serve below as
// one byte too many.
std::vector<guchar> config_bytes(const NitidorConfig &config)
{
  std::vector<guchar> bytes(sizeof config);
  std::memcpy(bytes.data(), &config, sizeof config);
  return bytes;
}

class Run : public ::testing::Test
{
protected:
  // Tiles of 64 split even small drawables: 150 x 100 becomes 3 x 2 tiles. The size is set after
  // the reset, and loops that reset for each case and depend on it set it again. The plug-in's own
  // globals, my_config and matrix_needs_updating, are set by the tests that call update_matrix
  // themselves.
  void SetUp() override
  {
    memhost::reset();
    memhost::set_tile_size(64);
  }
};

TEST_F(Run, NonInteractiveFiltersEachLayoutAsTheReference)
{
  const NitidorConfig config = {3, 1.5, 0.5, 0.9, 0.02};
  struct Case
  {
    GimpImageType type;
    bool selection;
  };
  const Case cases[] = {{GIMP_GRAY_IMAGE, false}, {GIMP_GRAYA_IMAGE, false},
                        {GIMP_RGB_IMAGE, false},  {GIMP_RGBA_IMAGE, false},
                        {GIMP_GRAY_IMAGE, true},  {GIMP_RGBA_IMAGE, true}};
  // The seed moves on with each case, so two cases of the same type do not filter the same bytes.
  unsigned seed = 1;
  for (const Case &c : cases)
    {
      SCOPED_TRACE(testing::Message() << "type " << c.type << ", selection " << c.selection);
      memhost::reset();
      memhost::set_tile_size(64);
      reference::Image src;
      const gint32 id = drawable_random(150, 100, c.type, seed++, &src);
      reference::Rect box = {0, 0, 150, 100};
      if (c.selection)
        {
          // Across tile borders, away from the drawable's edges.
          box = {50, 30, 70, 45};
          // The box covers x 50 to 119 and y 30 to 74, so the tile borders at 64 cut it in both
          // directions and it touches four tiles.
          memhost::set_selection(id, box.x, box.y, box.width, box.height);
        }

      const Outcome outcome = run_noninteractive(id, config);
      ASSERT_EQ(outcome.status, GIMP_PDB_SUCCESS) << outcome.message;
      EXPECT_EQ(memhost::pixels(id), expected_run(src, config, box, 64));

      const memhost::Counters &n = memhost::counters();
      // One run is one undo step for the user, and a non-interactive run leaves flushing the
      // displays to its caller; the last-values test expects one flush instead.
      EXPECT_EQ(n.undo_steps, 1);
      EXPECT_EQ(n.displays_flushed, 0);
      EXPECT_EQ(n.drawables_detached, 1);
      EXPECT_EQ(memhost::tile_cache_ntiles(), 20u);
      // The host is told once of the changed area, and that area is the selection's box rather
      // than the whole drawable.
      ASSERT_EQ(memhost::updates().size(), 1u);
      const memhost::UpdateCall &update = memhost::updates()[0];
      EXPECT_EQ(update.drawable_id, id);
      EXPECT_EQ(std::vector<int>({update.x, update.y, update.width, update.height}),
                std::vector<int>({box.x, box.y, box.width, box.height}));
      // A scripted run must leave no record behind, or it would change what a later run with the
      // last values uses.
      EXPECT_FALSE(settings_stored());
    }
}

// The smallest accepted size: a half size of 0 gives a side of 2 * 0 + 1 = 1. The filter is
// checked first on its own through update_matrix, then through a whole run on a drawable two tiles
// wide.
TEST_F(Run, MatSizeZeroIsAOneElementFilter)
{
  const NitidorConfig config = {0, 1.0, 0.0, 0.5, 0.01};
  my_config = config;
  // Without the flag update_matrix keeps the filter it has, possibly one left by an earlier test.
  matrix_needs_updating = TRUE;
  update_matrix();
  ASSERT_TRUE(matrix);
  EXPECT_EQ(matrix->half_size, 0);

  reference::Image src;
  const gint32 id = drawable_random(70, 20, GIMP_RGB_IMAGE, 7, &src);
  ASSERT_EQ(run_noninteractive(id, config).status, GIMP_PDB_SUCCESS);
  EXPECT_EQ(memhost::pixels(id), expected_run(src, config, {0, 0, 70, 20}, 64));
}

// The filter is shared through a shared_ptr and recomputed only when flagged. A recomputation must
// put a new object in its place and not write into the old one, since a holder may still be
// reading it.
TEST_F(Run, FilterIsComputedOnceAndOutlivesItsReplacement)
{
  my_config = default_config;
  matrix_needs_updating = TRUE;
  update_matrix();
  ASSERT_TRUE(matrix);
  EXPECT_FALSE(matrix_needs_updating);
  // A holder keeps the filter alive, so a recomputation could not reuse its
  // address.
  const std::shared_ptr<CMat> held = matrix;
  // The default filter is 11 x 11 with its rows end to end, so this copies all 121 weights for the
  // comparison after the replacement.
  const std::vector<double> weights(held->data, held->data + 11 * 11);
  update_matrix();
  // The flag is clear here, so the second call must return with the very same object, not merely
  // with equal weights.
  EXPECT_EQ(matrix, held);

  my_config.radius = 2.0;
  // Writing to my_config alone marks nothing as stale; the flag has to be raised as well for the
  // new radius to take effect.
  set_matrix_needs_updating(TRUE);
  update_matrix();
  ASSERT_TRUE(matrix);
  EXPECT_NE(matrix, held);
  EXPECT_FALSE(matrix_needs_updating);
  EXPECT_EQ(std::vector<double>(held->data, held->data + 11 * 11), weights);
}

TEST_F(Run, ProgressShowsBothStagesAndEveryTile)
{
  reference::Image src;
  const gint32 id = drawable_random(150, 100, GIMP_GRAY_IMAGE, 3, &src);
  ASSERT_EQ(run_noninteractive(id, default_config).status, GIMP_PDB_SUCCESS);

  const std::vector<memhost::ProgressCall> &log = memhost::progress_log();
  ASSERT_EQ(log.size(), 2u + 6u);  // 3 x 2 tiles of 64
  EXPECT_TRUE(log[0].init);
  EXPECT_EQ(log[0].text, "Computing matrix");
  EXPECT_TRUE(log[1].init);
  EXPECT_EQ(log[1].text, "Applying convolution");
  // The first two entries open the stages, so the update after tile k is entry 1 + k. It carries
  // the share done, 1/6 after the first tile and 6/6 after the last, so the bar ends full.
  for (int k = 1; k <= 6; ++k)
    {
      EXPECT_FALSE(log[1 + k].init);
      EXPECT_DOUBLE_EQ(log[1 + k].fraction, k / 6.0);
    }
}

// A refused update acts as a request to stop: the tile just done is the last one, yet the run
// still merges what it has and answers success. The drawable is left partly filtered, whole tile
// by whole tile.
TEST_F(Run, RefusedProgressStopsAfterTheTileButSucceeds)
{
  reference::Image src;
  const gint32 id = drawable_random(150, 100, GIMP_RGB_IMAGE, 4, &src);
  memhost::refuse_progress_update(4);
  ASSERT_EQ(run_noninteractive(id, default_config).status, GIMP_PDB_SUCCESS);

  EXPECT_EQ(memhost::progress_log().size(), 2u + 4u);
  EXPECT_EQ(memhost::counters().shadow_merges, 1);
  EXPECT_EQ(memhost::counters().drawable_updates, 1);
  // Tiles are done row by row: the whole first row of three, then the first
  // of the second row. The rest of the drawable keeps its own pixels.
  const std::vector<guchar> filtered = expected_run(src, default_config, {0, 0, 150, 100}, 64);
  const std::vector<guchar> &result = memhost::pixels(id);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 150; ++x)
      {
        // The fourth update is refused, so four tiles are done: the three with y below 64 and the
        // one below them with x below 64. The other two must equal the source.
        const bool done = y < 64 || x < 64;
        for (int c = 0; c < 3; ++c)
          {
            const size_t i = ((size_t)y * 150 + x) * 3 + c;
            ASSERT_EQ(result[i], done ? filtered[i] : src.pixels[i]) << "at " << x << "," << y;
          }
      }
}

TEST_F(Run, RefusedProgressInASelectionKeepsTheUnreachedPixels)
{
  // The selection starts inside the second tile column and row; the second
  // tile the engine reaches is the last it stores.
  reference::Image src;
  const gint32 id = drawable_random(200, 200, GIMP_GRAYA_IMAGE, 6, &src);
  memhost::set_selection(id, 70, 10, 100, 120);
  memhost::refuse_progress_update(2);
  ASSERT_EQ(run_noninteractive(id, default_config).status, GIMP_PDB_SUCCESS);

  const std::vector<guchar> filtered = expected_run(src, default_config, {70, 10, 100, 120}, 64);
  const std::vector<guchar> &result = memhost::pixels(id);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x)
      for (int c = 0; c < 2; ++c)
        {
          const size_t i = ((size_t)y * 200 + x) * 2 + c;
          // The selection spans x 70 to 169, which touches the tile columns 64 to 127 and 128 to
          // 191, and it starts at y 10 in the top tile row. The two tiles reached are therefore
          // that row's pair, and the rows below stay as they were.
          const bool done = y < 64 && x >= 64 && x < 192;
          ASSERT_EQ(result[i], done ? filtered[i] : src.pixels[i]) << "at " << x << "," << y;
        }
}

// The count must be right whatever the mode: a run with the last values ignores the settings
// passed to it, but two arguments are refused there too.
TEST_F(Run, WrongArgumentCountIsACallingError)
{
  reference::Image src;
  const gint32 id = drawable_random(20, 20, GIMP_RGB_IMAGE, 5, &src);
  struct Case
  {
    GimpRunMode mode;
    size_t nparams;
  };
  for (const Case &c : {Case{GIMP_RUN_NONINTERACTIVE, 7}, Case{GIMP_RUN_NONINTERACTIVE, 9},
                        Case{GIMP_RUN_NONINTERACTIVE, 2}, Case{GIMP_RUN_WITH_LAST_VALS, 2},
                        Case{GIMP_RUN_NONINTERACTIVE, 0}})
    {
      SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.nparams << " params");
      std::vector<GimpParam> params = run_arguments(c.mode, id, default_config);
      // The full list has eight arguments. Shorter counts cut it, and 9 repeats the last one, so
      // the extra argument is itself well formed and only the count is wrong.
      params.resize(c.nparams, params.back());
      // Exactly the given arguments, so that the sanitizer catches a read past them.
      params.shrink_to_fit();
      const Outcome outcome = run_with(params);
      EXPECT_EQ(outcome.status, GIMP_PDB_CALLING_ERROR);
      EXPECT_NE(outcome.message.find("8 arguments"), std::string::npos) << outcome.message;
    }
  // The host is not reset between the cases, so these checks hold for all of them together.
  EXPECT_EQ(memhost::pixels(id), src.pixels);
  EXPECT_EQ(memhost::counters().tile_refs, 0);
  EXPECT_FALSE(settings_stored());
}

TEST_F(Run, SettingsOutsideTheAcceptedRangesAreRefused)
{
  struct Case
  {
    NitidorConfig config;
    const char *setting;
  };
  // Each case spoils one setting and leaves the others acceptable, so the message can only be
  // about that one. Several lie just past an end of the range, such as 1.01 for a correlation of
  // at most 1, to pin the limit itself.
  const Case refused[] = {
      {{-1, 1.0, 0.0, 0.5, 0.01}, "mat_size"},    {{65, 1.0, 0.0, 0.5, 0.01}, "mat_size"},
      {{5, -0.1, 0.0, 0.5, 0.01}, "radius"},      {{5, NaN, 0.0, 0.5, 0.01}, "radius"},
      {{5, INF, 0.0, 0.5, 0.01}, "radius"},       {{5, 1.0, NaN, 0.5, 0.01}, "gauss"},
      {{5, 1.0, -INF, 0.5, 0.01}, "gauss"},       {{5, 1.0, 0.0, -0.01, 0.01}, "correlation"},
      {{5, 1.0, 0.0, 1.01, 0.01}, "correlation"}, {{5, 1.0, 0.0, NaN, 0.01}, "correlation"},
      {{5, 1.0, 0.0, 0.5, -1e-9}, "noise"},       {{5, 1.0, 0.0, 0.5, INF}, "noise"},
  };
  for (const Case &c : refused)
    {
      SCOPED_TRACE(c.setting);
      memhost::reset();
      // The upper limit of mat_size is the tile size, so 65 is refused only because the tiles are
      // 64 here. It must be set before both the run and config_error.
      memhost::set_tile_size(64);
      reference::Image src;
      const gint32 id = drawable_random(30, 20, GIMP_RGB_IMAGE, 6, &src);
      const Outcome outcome = run_noninteractive(id, c.config);
      EXPECT_EQ(outcome.status, GIMP_PDB_CALLING_ERROR);
      EXPECT_EQ(outcome.message, config_error(c.config));
      // Equality with config_error alone would also hold for a text that names no setting, so the
      // name is looked for separately.
      EXPECT_NE(outcome.message.find(c.setting), std::string::npos) << outcome.message;
      // The returned message is the whole report: told once, not also shown.
      EXPECT_EQ(memhost::messages(), std::vector<std::string>());
      EXPECT_EQ(memhost::pixels(id), src.pixels);
      EXPECT_EQ(memhost::counters().tile_refs, 0);
      EXPECT_EQ(memhost::counters().shadow_merges, 0);
      EXPECT_FALSE(settings_stored());
    }
}

// The menu entry as GIMP 2.10 wants it: a label, and the path registered
// apart (a label with its path is deprecated and warned about at every start).
TEST(Settings, MenuEntryIsALabelWithItsPathRegisteredApart)
{
  // These tests have no fixture, so they reset the host themselves before query() registers the
  // procedures.
  memhost::reset();
  query();
  ASSERT_FALSE(memhost::registrations().empty());
  const memhost::Registration &sharpen = memhost::registrations()[0];
  ASSERT_EQ(sharpen.name, PROCEDURE_NAME);
  EXPECT_EQ(sharpen.menu_label, "Nitidor ...");
  EXPECT_EQ(sharpen.menu_paths, std::vector<std::string>({"<Image>/Filters/Enhance"}));
  // The other procedures have no menu entry.
  for (size_t i = 1; i < memhost::registrations().size(); i++)
    {
      EXPECT_EQ(memhost::registrations()[i].menu_label, "") << memhost::registrations()[i].name;
      EXPECT_TRUE(memhost::registrations()[i].menu_paths.empty());
    }
}

// The procedure's help and the README state the ranges the checks apply.
TEST(Settings, HelpAndReadmeStateTheCheckedRanges)
{
  memhost::reset();
  query();
  // With plug_in_nitidor_full, plug_in_nitidor_estimate, plug_in_nitidor_motion and
  // plug_in_nitidor_kernel.
  ASSERT_EQ(memhost::registrations().size(), 5u);
  ASSERT_EQ(memhost::registrations()[0].name, PROCEDURE_NAME);
  ASSERT_EQ(memhost::registrations()[1].name, FULL_PROCEDURE_NAME);
  // The two helps are searched as one text, so a range may be stated in either.
  const std::string help =
      memhost::registrations()[0].help + "\n" + memhost::registrations()[1].help;
  gchar *readme_text = nullptr;
  // NITIDOR_SOURCE_DIR is a string literal joined to the file name at compile time, so the test
  // reads the README of the source tree wherever it is run from.
  ASSERT_TRUE(g_file_get_contents(NITIDOR_SOURCE_DIR "/README.md", &readme_text, nullptr, nullptr));
  const std::string readme = readme_text;
  g_free(readme_text);
  for (const Setting &range : config_settings())
    {
      SCOPED_TRACE(range.name);
      const std::string words = setting_range_words(range, "the tile size (128 in GIMP 2.10)");
      EXPECT_NE(help.find(std::string(range.name) + " " + words), std::string::npos) << help;
      const size_t row = readme.find(std::string("| `") + range.name + "` |");
      ASSERT_NE(row, std::string::npos);
      const std::string line = readme.substr(row, readme.find('\n', row) - row);
      // The range is the row's last cell. The search for its opening bar starts three characters
      // before the end, which skips the bar that closes the row; from there to the end of the line
      // is the whole cell. The row must thus end in that bar, with no blanks after it.
      EXPECT_EQ(line.substr(line.rfind("| ", line.size() - 3)), "| " + words + " |");
    }
}

// Like run_with for the longer argument list, but without the checks on the answer's shape.
Outcome run_full(gint32 drawable_id, const NitidorConfig &config, const NitidorPost &post)
{
  const std::vector<GimpParam> params =
      run_arguments_full(GIMP_RUN_NONINTERACTIVE, drawable_id, config, post);
  gint nvalues = 0;
  GimpParam *values = nullptr;
  run(FULL_PROCEDURE_NAME, (gint)params.size(), params.data(), &nvalues, &values);
  return {values[0].data.d_status, nvalues > 1 ? values[1].data.d_string : ""};
}

// The procedure with the stages: without one it gives plug_in_nitidor's
// pixels; with them the stages' reference, the halo limit's window from the
// radius and gauss; a stage's bad value is a calling error that names it
// and changes nothing; and plug_in_nitidor's eight arguments are refused.
TEST_F(Run, FullProcedureRunsTheStages)
{
  const NitidorConfig config = {4, 2.2, 0.5, 0.5, 0.01};
  reference::Image src;
  memhost::set_tile_size(64);
  gint32 id = drawable_random(70, 50, GIMP_RGB_IMAGE, 3, &src);
  ASSERT_EQ(run_full(id, config, default_post).status, GIMP_PDB_SUCCESS);
  EXPECT_EQ(memhost::pixels(id), expected_run(src, config, {0, 0, 70, 50}, 64));

  const NitidorPost post = {TRUE, 60.0, 1.5, 70.0};
  memhost::reset();
  memhost::set_tile_size(64);
  // The first run has overwritten its drawable, so the second needs a fresh one.
  id = drawable_random(70, 50, GIMP_RGB_IMAGE, 3, &src);
  ASSERT_EQ(run_full(id, config, post).status, GIMP_PDB_SUCCESS);
  post_reference::Post stages;
  stages.halo_radius = 1;  // in linear light a quarter of 2.2 + 0.5, rounded up
  stages.halo_margin = 1.5;
  // The procedure takes the amount and the strength in per cent, while the stages take shares: 60
  // becomes 0.6 and 70 becomes 0.7. The margin of 1.5 passes unchanged.
  stages.halo_amount = 0.6;
  stages.strength = 0.7;
  stages.linear_light = true;
  const reference::Image want = post_reference::expected_drawable(
      src, designed_filter(config), stages, {0, 0, 70, 50}, 64);
  EXPECT_EQ(memhost::pixels(id), want.pixels);

  // One bad value each: a halo amount above 100, a negative margin, a strength above 100, and a
  // linear light flag that is neither TRUE nor FALSE.
  for (const NitidorPost &bad : {NitidorPost{FALSE, 101.0, 0.0, 100.0},
                                 NitidorPost{FALSE, 50.0, -1.0, 100.0},
                                 NitidorPost{FALSE, 0.0, 0.0, 100.5},
                                 NitidorPost{7, 0.0, 0.0, 50.0}})
    {
      memhost::reset();
      id = drawable_random(30, 20, GIMP_GRAY_IMAGE, 4, &src);
      const Outcome outcome = run_full(id, config, bad);
      EXPECT_EQ(outcome.status, GIMP_PDB_CALLING_ERROR);
      EXPECT_EQ(outcome.message, post_config_error(bad));
      EXPECT_NE(outcome.message.find("the setting "), std::string::npos);
      EXPECT_EQ(memhost::pixels(id), src.pixels);
    }

  memhost::reset();
  id = drawable_random(30, 20, GIMP_GRAY_IMAGE, 4, &src);
  const std::vector<GimpParam> eight = run_arguments(GIMP_RUN_NONINTERACTIVE, id, config);
  gint nvalues = 0;
  GimpParam *values = nullptr;
  run(FULL_PROCEDURE_NAME, (gint)eight.size(), eight.data(), &nvalues, &values);
  EXPECT_EQ(values[0].data.d_status, GIMP_PDB_CALLING_ERROR);
  EXPECT_EQ(memhost::pixels(id), src.pixels);
}

TEST_F(Run, ValuesBeyondTheDialogsRangesAreServed)
{
  // A mat_size of 40 makes a window of 81 x 81 on a drawable of 40 x 30, so the filter reaches
  // past the opposite edge and the mirrored border has to fold back more than once. It is still
  // below the tile size of 64, so the checks accept it.
  for (const NitidorConfig &config :
       {NitidorConfig{40, 1.0, 0.0, 0.5, 0.01}, NitidorConfig{2, 1.0, 0.0, 0.5, 3.0},
        NitidorConfig{2, 30.0, 0.0, 0.5, 0.5}})
    {
      SCOPED_TRACE(testing::Message()
                   << config.mat_size << " " << config.radius << " " << config.noise);
      memhost::reset();
      memhost::set_tile_size(64);
      reference::Image src;
      const gint32 id = drawable_random(40, 30, GIMP_GRAYA_IMAGE, 8, &src);
      ASSERT_EQ(run_noninteractive(id, config).status, GIMP_PDB_SUCCESS);
      EXPECT_EQ(memhost::pixels(id), expected_run(src, config, {0, 0, 40, 30}, 64));
    }
}

TEST_F(Run, LastValuesUsesAUsableStoredRecordElseTheDefaults)
{
  const NitidorConfig stored = {2, 2.0, 0.5, 0.8, 0.05};
  std::vector<guchar> longer = config_bytes(stored);
  // Both overlong blobs begin with a perfectly good record, so only their length can rule them
  // out. A reader that took just the first bytes would filter with the stored settings and fail
  // the pixel comparison.
  longer.resize(48, 0);
  std::vector<guchar> padded = config_bytes(stored);
  padded.resize(41, 0);
  struct Case
  {
    const char *what;
    bool store;
    std::vector<guchar> bytes;
    NitidorConfig used;
  };
  const Case cases[] = {
      {"nothing stored", false, {}, default_config},
      {"a stored record", true, config_bytes(stored), stored},
      {"a shorter blob", true, std::vector<guchar>(8, 1), default_config},
      {"a blob one byte longer", true, padded, default_config},
      {"a longer blob", true, longer, default_config},
      {"a negative mat_size", true, config_bytes({-3, 1.0, 0.0, 0.5, 0.01}), default_config},
      {"a mat_size beyond the tile", true, config_bytes({1000, 1.0, 0.0, 0.5, 0.01}),
       default_config},
      {"a NaN radius", true, config_bytes({2, NaN, 0.0, 0.5, 0.01}), default_config},
      {"a correlation above 1", true, config_bytes({2, 1.0, 0.0, 1.5, 0.01}), default_config},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      memhost::reset();
      memhost::set_tile_size(64);
      if (c.store)
        memhost::set_stored_data("plug_in_nitidor", c.bytes);
      reference::Image src;
      const gint32 id = drawable_random(40, 30, GIMP_RGB_IMAGE, 9, &src);
      // The arguments carry the defaults, so the stored record's case shows that the settings come
      // from the record and not from the call.
      const Outcome outcome = run_with(run_arguments(GIMP_RUN_WITH_LAST_VALS, id, default_config));
      ASSERT_EQ(outcome.status, GIMP_PDB_SUCCESS) << outcome.message;
      EXPECT_EQ(memhost::pixels(id), expected_run(src, c.used, {0, 0, 40, 30}, 64));
      EXPECT_EQ(memhost::counters().displays_flushed, 1);
      // Nothing is stored, and what was stored stays.
      std::vector<guchar> after;
      // With nothing stored, the vector stays empty and equals the case's empty bytes, so one
      // comparison serves both situations.
      EXPECT_EQ(memhost::stored_data("plug_in_nitidor", &after), c.store);
      EXPECT_EQ(after, c.bytes);
    }
}

TEST_F(Run, DrawablesThatCannotBeFilteredAreRefusedUntouched)
{
  struct Case
  {
    const char *what;
    GimpImageType type;
    GimpPrecision precision;
    bool group;
    GimpRunMode mode;
  };
  const Case cases[] = {
      {"indexed", GIMP_INDEXED_IMAGE, GIMP_PRECISION_U8_GAMMA, false, GIMP_RUN_NONINTERACTIVE},
      {"indexed, last values", GIMP_INDEXEDA_IMAGE, GIMP_PRECISION_U8_GAMMA, false,
       GIMP_RUN_WITH_LAST_VALS},
      {"a layer group", GIMP_RGBA_IMAGE, GIMP_PRECISION_U8_GAMMA, true, GIMP_RUN_NONINTERACTIVE},
      {"a 16-bit layer group", GIMP_RGB_IMAGE, GIMP_PRECISION_U16_GAMMA, true,
       GIMP_RUN_NONINTERACTIVE},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      memhost::reset();
      memhost::set_tile_size(64);
      const gint32 id = memhost::create_drawable(30, 20, c.type);
      std::vector<guchar> &pixels = memhost::pixels(id);
      // Steps of 7 wrap at 256 without repeating within 256 bytes (byte 37 gets 259 - 256 = 3), so
      // a shifted or overwritten stretch would show. The reference writes into the drawable, while
      // the vector below keeps a copy.
      for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (guchar)(i * 7);
      const std::vector<guchar> before = pixels;
      memhost::set_image_precision(memhost::drawable_image(id), c.precision);
      memhost::set_group(id, c.group);

      const Outcome outcome = run_with(run_arguments(c.mode, id, default_config));
      // The arguments are valid and the drawable is what cannot be served, hence an execution
      // error and not a calling error.
      EXPECT_EQ(outcome.status, GIMP_PDB_EXECUTION_ERROR);
      EXPECT_FALSE(outcome.message.empty());
      // Only an interactive run has a user to tell.
      EXPECT_EQ(memhost::messages(), c.mode == GIMP_RUN_INTERACTIVE
                                         ? std::vector<std::string>({outcome.message})
                                         : std::vector<std::string>());
      EXPECT_EQ(memhost::pixels(id), before);
      EXPECT_EQ(memhost::counters().tile_refs, 0);
      EXPECT_EQ(memhost::counters().shadow_zero_refs, 0);
      EXPECT_EQ(memhost::counters().shadow_merges, 0);
      // The drawable is released on the refusal path too, although none of its tiles was touched.
      EXPECT_EQ(memhost::counters().drawables_detached, 1);
      EXPECT_FALSE(settings_stored());
    }
}

TEST_F(Run, SelectionMissingTheDrawableChangesNothing)
{
  reference::Image src;
  const gint32 id = drawable_random(30, 20, GIMP_RGB_IMAGE, 10, &src);
  // The selection starts at x 40 and the drawable ends at 30, so they share no pixel. That counts
  // as a success with nothing to do, and it must not leave an empty undo step.
  memhost::set_selection(id, 40, 0, 10, 10);
  const Outcome outcome = run_noninteractive(id, default_config);
  EXPECT_EQ(outcome.status, GIMP_PDB_SUCCESS);
  EXPECT_EQ(memhost::pixels(id), src.pixels);
  EXPECT_EQ(memhost::counters().tile_refs, 0);
  EXPECT_EQ(memhost::counters().shadow_zero_refs, 0);
  EXPECT_EQ(memhost::counters().undo_steps, 0);
}

TEST_F(Run, SettingsWithoutAUsableFilterAreRefused)
{
  // The disc's square radius overflows: no finite weights.
  const NitidorConfig config = {1, 1e300, 0.0, 0.5, 0.01};
  // The radius 1e300 is finite and so passes the range checks, but its square, 1e600, is beyond a
  // double's largest value of about 1.8e308. The failure thus appears only when the filter is
  // computed.
  my_config = config;
  matrix_needs_updating = TRUE;
  update_matrix();
  // A failed computation leaves no filter at all rather than the previous one, and the flag stays
  // up so that the next call tries again.
  EXPECT_FALSE(matrix);
  EXPECT_TRUE(matrix_needs_updating);

  reference::Image src;
  const gint32 id = drawable_random(30, 20, GIMP_RGB_IMAGE, 11, &src);
  const Outcome outcome = run_noninteractive(id, config);
  EXPECT_EQ(outcome.status, GIMP_PDB_EXECUTION_ERROR);
  EXPECT_NE(outcome.message.find("no usable filter"), std::string::npos) << outcome.message;
  EXPECT_EQ(memhost::pixels(id), src.pixels);
  EXPECT_EQ(memhost::counters().shadow_merges, 0);
}

// A flat drawable stays flat, to the truncation, however thin: beyond the
// border the mirror keeps reflecting at the far edge instead of running out
// of pixels.
TEST_F(Run, FlatThinDrawablesStayFlat)
{
  // The default filter reaches 5 pixels to each side. Most of these sizes are narrower than that
  // in at least one direction, and 6 x 6 is the smallest square in which the reach still fits.
  const struct
  {
    int width, height;
  } sizes[] = {{1, 1}, {1, 50}, {50, 1}, {2, 40}, {4, 4}, {30, 3}, {6, 6}};
  for (auto &size : sizes)
    {
      memhost::reset();
      const gint32 id = memhost::create_drawable(size.width, size.height, GIMP_GRAY_IMAGE);
      std::vector<guchar> &pixels = memhost::pixels(id);
      std::fill(pixels.begin(), pixels.end(), 100);
      ASSERT_EQ(run_noninteractive(id, default_config).status, GIMP_PDB_SUCCESS);
      // The weights sum to 1 only up to rounding, so the result may fall a hair below 100, and
      // cutting off the fraction then gives 99. Anything lower, or above 100, means that border
      // pixels were lost or counted wrongly.
      for (guchar value : memhost::pixels(id))
        ASSERT_TRUE(value == 99 || value == 100)
            << size.width << "x" << size.height << ": " << (int)value;
    }
}

}  // namespace
