// nitidor-cli over many files: folders as inputs, their subfolders, an
// output folder made when missing, the progress and closing count on
// standard error, estimate's line per file, and measuring on a region.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/imageio.h"
#include "settings/config.h"
#include "settings/table.h"
#include "support/cli_fixture.h"
#include "support/degrade.h"
#include "support/run_reference.h"

namespace
{

namespace fs = std::filesystem;

// Adds helpers that make missing parent folders, so that a test can lay out a tree by naming its
// files, and one that lists what a run wrote.
class CliBatch : public CliFolderTest
{
protected:
  void put(const std::string &name, const Image &image)
  {
    fs::create_directories(fs::path(path(name)).parent_path());
    std::string error;
    // A failed assertion returns from put alone; the calling test is marked as failed but goes on.
    ASSERT_TRUE(image_save(path(name), image, &error)) << error;
  }

  // The name is free of the content, so a file called bad.png can hold plain text.
  void put_text(const std::string &name, const char *text)
  {
    fs::create_directories(fs::path(path(name)).parent_path());
    std::ofstream(path(name)) << text;
  }

  // The relative paths of the files below a folder, sorted.
  std::vector<std::string> files_below(const std::string &folder) const
  {
    std::vector<std::string> names;
    for (const auto &entry : fs::recursive_directory_iterator(path(folder)))
      if (entry.is_regular_file())
        names.push_back(fs::relative(entry.path(), path(folder)));
    // Directory iteration has no specified order, so only a sorted list can be compared with a
    // fixed one.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(CliBatch, FoldersAreSharpenedIntoAnOutputFolderMadeWhenMissing)
{
  const Image a = image_random(40, 30, GIMP_RGB_IMAGE, 1);
  const Image b = image_random(30, 40, GIMP_GRAYA_IMAGE, 2);
  put("in/a.png", a);
  put("in/sub/b.tif", b);
  put("in/sub/deeper/c.JPG", image_random(24, 24, GIMP_RGB_IMAGE, 3));
  // None of the three hidden entries may be picked up. This one lies beside the input folder, the
  // next directly in it, and the third has an ordinary name inside a hidden folder.
  put(".in-hidden.png", a);
  put("in/.hidden.png", a);
  put("in/.cache/d.png", a);
  // The .txt file is passed over without a message, while bad.png is taken as an input by its name
  // and fails when it is read.
  put_text("in/notes.txt", "not an image\n");
  put_text("in/sub/bad.png", "not an image either\n");

  struct Case
  {
    const char *what;
    std::vector<std::string> args;
    std::vector<std::string> written;
    std::vector<std::string> err;  // every line, in order
    int status;
  };
  // The first run stays out of the subfolders. In the second, "-s" is the value of --suffix
  // although it begins with a dash, so a.png becomes a-s.png. The bad file, third of four, does
  // not stop the one after it, but turns the exit status into 2.
  const Case cases[] = {
      {"one folder",
       {"--out-dir", path("flat"), path("in")},
       {"a.png"},
       {},
       0},
      {"recursively, into folders that are missing",
       {"--out-dir", path("out/new"), "--recursive", "--suffix", "-s", path("in")},
       {"a-s.png", "sub/b-s.tif", "sub/deeper/c-s.JPG"},
       {"nitidor-cli sharpen: [1/4] " + path("in/a.png"),
        "nitidor-cli sharpen: [2/4] " + path("in/sub/b.tif"),
        "nitidor-cli sharpen: [3/4] " + path("in/sub/bad.png"),
        "nitidor-cli sharpen: '" + path("in/sub/bad.png") + "' is not a PNG, TIFF or JPEG image",
        "nitidor-cli sharpen: [4/4] " + path("in/sub/deeper/c.JPG"),
        "nitidor-cli sharpen: 3 sharpened, 0 left as they were, 1 failed"},
       2},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      std::vector<std::string> args = {"sharpen"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const CliOutput o = cli_call(cmd_sharpen, args);
      EXPECT_EQ(o.status, c.status) << o.err;
      // An empty list leaves standard error unchecked; it does not demand silence.
      if (!c.err.empty())
        {
          EXPECT_EQ(lines_of(o.err), c.err);
        }
      // Each case must begin with --out-dir, as its folder is picked up here by position.
      // files_below puts the test folder in front again, so the path is made relative first.
      const std::string out = c.args[1];
      EXPECT_EQ(files_below(fs::relative(out, dir_)), c.written);
    }
  // The box is the whole image. The JPEG result is checked by name only: its lossy coding does not
  // give exact pixels back.
  EXPECT_EQ(image_loaded(path("flat/a.png")).pixels,
            expected_run(as_reference(a), default_config, {0, 0, 40, 30}, 128));
  EXPECT_EQ(image_loaded(path("out/new/sub/b-s.tif")).pixels,
            expected_run(as_reference(b), default_config, {0, 0, 30, 40}, 128));

  struct Refusal
  {
    std::vector<std::string> args;
    const char *says;
  };
  // Three inputs for the refusals below: a folder with a file but no image, a plain file standing
  // where the output folder should be, and a folder whose only image lies one level down.
  put_text("empty/notes.txt", "no image here\n");
  put_text("file", "");
  put("nested/inner/e.png", a);
  const Refusal refusals[] = {
      {{path("in"), path("x.png")}, "is a folder; give --out-dir"},
      {{"--out-dir", path("o"), path("empty")}, "holds no PNG, TIFF or JPEG file"},
      {{"--out-dir", path("o"), path("nested")}, "(see --recursive)"},
      {{"--recursive", path("in/a.png"), path("x.png")}, "--recursive needs --out-dir"},
      {{"--out-dir", path("file"), path("in")}, "is not a folder"},
  };
  for (const Refusal &r : refusals)
    {
      SCOPED_TRACE(r.says);
      std::vector<std::string> args = {"sharpen"};
      args.insert(args.end(), r.args.begin(), r.args.end());
      const CliOutput o = cli_call(cmd_sharpen, args);
      EXPECT_EQ(o.status, 2);
      EXPECT_NE(o.err.find(r.says), std::string::npos) << o.err;
      // Checked after each refusal: neither the output folder nor the output file may have been
      // made before the arguments were turned down.
      EXPECT_FALSE(fs::exists(path("o")) || fs::exists(path("x.png")));
    }
}

TEST_F(CliBatch, TheCountSaysWhatWasSharpenedAndWhatWasLeft)
{
  put("photos/blurred.png", degrade::photo(256, 256, 2.5, 1, 11));
  put("photos/sharp.png", degrade::photo(256, 256, 0, 1, 12));
  // The results inside the folder read are not taken as inputs again.
  for (const char *overwrite : {"", "-f"})
    {
      SCOPED_TRACE(overwrite);
      std::vector<std::string> args = {"sharpen", "--auto", "--recursive", path("photos"),
                                       "--out-dir", path("photos/sharpened")};
      // The second pass meets the results of the first, now lying below the folder it reads.
      // Taking them as inputs would raise the counts above one and one.
      if (*overwrite)
        args.push_back(overwrite);
      const CliOutput o = cli_call(cmd_sharpen, args);
      EXPECT_EQ(o.status, 0) << o.err;
      // Only the closing line is compared, as progress lines come before it. One file left reads
      // "it was", where a count of 0 reads "they were".
      EXPECT_EQ(lines_of(o.err).back(),
                "nitidor-cli sharpen: 1 sharpened, 1 left as it was, 0 failed")
          << o.err;
      // A file left as it is arrives byte for byte, not merely with equal pixels.
      EXPECT_EQ(file_bytes(path("photos/sharpened/sharp.png")), file_bytes(path("photos/sharp.png")));
    }
}

TEST_F(CliBatch, EstimateGivesOneLinePerFile)
{
  put("in/blurred.png", degrade::photo(256, 256, 2.5, 1, 11));
  put("in/sharp.png", degrade::photo(256, 256, 0, 1, 12));
  put_text("in/bad.png", "not an image\n");
  for (bool json : {false, true})
    {
      SCOPED_TRACE(json);
      std::vector<std::string> args = {"estimate", path("in")};
      if (json)
        args.push_back("--json");
      const CliOutput o = cli_call(cmd_estimate, args);
      EXPECT_EQ(o.status, 2) << "the bad file shows in the status";
      EXPECT_NE(o.err.find(path("in/bad.png")), std::string::npos) << o.err;
      const std::vector<std::string> lines = lines_of(o.out);
      // The bad file is reported on standard error and gets no line here. The check must stop the
      // test on failure, because both lines are indexed below.
      ASSERT_EQ(lines.size(), 2u) << o.out;
      const std::string blurred = path("in/blurred.png"), sharp = path("in/sharp.png");
      if (json)
        {
          // rfind with position 0 can match at the start only, which makes it a prefix test.
          EXPECT_EQ(lines[0].rfind("{\"file\": \"" + blurred + "\", \"status\": \"blur\"", 0), 0u);
          EXPECT_EQ(lines[1].rfind("{\"file\": \"" + sharp + "\", \"status\": \"no-blur\"", 0),
                    0u);
        }
      else
        {
          EXPECT_EQ(lines[0].rfind(blurred + ": ", 0), 0u) << lines[0];
          EXPECT_NE(lines[0].find("disc radius 2.5 px"), std::string::npos) << lines[0];
          // Size 0 means a filter of one weight, which changes nothing: it must appear for the
          // sharp file and not for the blurred one. The trailing space ends the number.
          EXPECT_EQ(lines[0].find("settings: --mat-size 0 "), std::string::npos) << lines[0];
          EXPECT_EQ(lines[1].rfind(sharp + ": ", 0), 0u) << lines[1];
          EXPECT_NE(lines[1].find("left as it is"), std::string::npos) << lines[1];
          EXPECT_NE(lines[1].find("settings: --mat-size 0 "), std::string::npos) << lines[1];
        }
    }
}

// Stripped of its "file" field, what estimate --json says of a file.
std::string estimate_json(const std::vector<std::string> &args)
{
  const CliOutput o = cli_call(cmd_estimate, args);
  EXPECT_EQ(o.status, 0) << o.err;
  // Cutting off the path lets the reports on two different files be compared as text. Without a
  // status the whole output is returned, so that a failing comparison shows it.
  const size_t status = o.out.find("\"status\"");
  return status == std::string::npos ? o.out : o.out.substr(status);
}

TEST_F(CliBatch, TheSubjectIsMeasuredAndTheWholeImageSharpened)
{
  // A blurred subject beside a flat, sharp-edged background.
  const Image subject = degrade::photo(256, 256, 2.5, 1, 13);
  Image scene = {512, 320, GIMP_RGB_IMAGE, std::vector<guchar>(512 * 320 * 3, 40)};
  // The subject fills x 200 to 455 and y 32 to 287. Around it, squares of 64 pixels alternate
  // between 40 and 220: (0, 0) keeps 40, and (64, 0) has the odd sum 1 and gets 220. The else
  // belongs to the outer if, as the for loop between them is a complete statement.
  for (int y = 0; y < 320; y++)
    for (int x = 0; x < 512; x++)
      if (x >= 200 && y >= 32 && y < 288 && x < 456)
        for (int c = 0; c < 3; c++)
          scene.pixels[(y * 512 + x) * 3 + c] = subject.pixels[((y - 32) * 256 + x - 200) * 3 + c];
      else if ((x / 64 + y / 64) % 2)
        for (int c = 0; c < 3; c++)
          scene.pixels[(y * 512 + x) * 3 + c] = 220;
  put("subject.png", subject);
  put("scene.png", scene);

  // The same pixels measured as a file of their own and through --rect must give identical text,
  // down to the last digit of each setting.
  const std::string alone = estimate_json({"estimate", "--json", path("subject.png")});
  EXPECT_EQ(estimate_json({"estimate", "--json", "--rect", "200", "32", "256", "256",
                           path("scene.png")}),
            alone);
  const size_t at = alone.find("\"settings\": {\"mat_size\": ");
  ASSERT_NE(at, std::string::npos) << alone;
  std::istringstream numbers(alone.substr(at));
  NitidorConfig settings;
  std::string skip;
  // The first two skips take "settings": and {"mat_size":. Reading a number stops at its comma,
  // and the next two skips take that comma and the following name. The names are not checked, so
  // the fields must stay in this order with a space after each colon.
  numbers >> skip >> skip >> settings.mat_size >> skip >> skip >> settings.radius >>
      skip >> skip >> settings.gauss >> skip >> skip >> settings.correlation >> skip >> skip >>
      settings.noise;
  // With size 0 the sharpened scene would equal its input, and the comparison below would prove
  // little.
  ASSERT_GT(settings.mat_size, 0) << alone;
  const size_t stages_at = alone.find("\"stages\": {\"halo_limit\": ");
  ASSERT_NE(stages_at, std::string::npos) << alone;
  // Only the halo limit and linear light are replaced from the report; the other stages keep their
  // defaults.
  NitidorPost stages = default_post;
  // 25 is the length of the text searched for above, so the number starts right there.
  stages.halo_limit = std::stod(alone.substr(stages_at + 25));
  stages.linear_light = alone.find("\"linear_light\": true") != std::string::npos;

  const CliOutput o =
      cli_call(cmd_sharpen, {"sharpen", "--auto", "--measure-rect", "200", "32", "256", "256",
                             path("scene.png"), path("out.png")});
  ASSERT_EQ(o.status, 0) << o.err;
  // The expected box is the full 512 x 320 scene: --measure-rect limits the measuring, not the
  // sharpening.
  EXPECT_EQ(image_loaded(path("out.png")).pixels,
            expected_run(as_reference(scene), settings, stages, {0, 0, 512, 320}, 128));

  // Without --auto, or outside the image, it is refused.
  EXPECT_EQ(cli_call(cmd_sharpen, {"sharpen", "--measure-rect", "0", "0", "9", "9",
                                   path("scene.png"), path("x.png")})
                .status,
            2);
  // The scene is 512 pixels wide, so a rectangle starting at x = 600 has no pixel in it.
  EXPECT_EQ(cli_call(cmd_estimate, {"estimate", "--rect", "600", "0", "9", "9", path("scene.png")})
                .status,
            2);
  EXPECT_FALSE(fs::exists(path("x.png")));
}

TEST_F(CliBatch, EstimateTakesAPixelLimit)
{
  put("in.png", degrade::photo(256, 256, 2.5, 1, 14));
  // 256 x 256 is 65536 pixels: a limit one below refuses the file, and a limit of exactly that
  // many lets it through.
  const CliOutput refused =
      cli_call(cmd_estimate, {"estimate", "--max-pixels", "65535", path("in.png")});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("more than the limit of 65535"), std::string::npos) << refused.err;
  EXPECT_EQ(cli_call(cmd_estimate, {"estimate", "--max-pixels", "65536", path("in.png")}).status,
            0);
  // A limit of 0 is refused; it does not stand for "no limit".
  EXPECT_EQ(cli_call(cmd_estimate, {"estimate", "--max-pixels", "0", path("in.png")}).status, 2);
}

}  // namespace
