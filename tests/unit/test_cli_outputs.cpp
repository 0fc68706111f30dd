// What nitidor-cli may write: never over an input, over an existing file
// only when asked, and for an image --auto leaves as it is the input's own
// bytes (or nothing). The user's files are compared byte for byte after
// every refusal.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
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

// The refusal tests rest on snapshot(): it is taken once when all inputs are in place, and again
// after each command. Equal maps mean that no file was changed, added or removed.
class CliOutputs : public CliFolderTest
{
protected:
  void put(const std::string &name, const Image &image)
  {
    // Makes the folders on the way, so a name such as "in/sub/p.png" works in an empty folder.
    // Folders already there are no error.
    fs::create_directories(fs::path(path(name)).parent_path());
    std::string error;
    ASSERT_TRUE(image_save(path(name), image, &error)) << error;
  }

  // Every regular file below the test's folder and its bytes.
  std::map<std::string, std::string> snapshot() const
  {
    std::map<std::string, std::string> files;
    // is_regular_file() follows a link, so without the second condition soft.png would be listed
    // as another copy of a.png. A hard link is an ordinary file and stays in the map.
    for (const auto &entry : fs::recursive_directory_iterator(dir_))
      if (entry.is_regular_file() && !entry.is_symlink())
        files[entry.path()] = file_bytes(entry.path());
    return files;
  }
};

TEST_F(CliOutputs, NoUserFileIsReplacedUnlessAskedAndNoInputEver)
{
  put("a.png", image_random(40, 30, GIMP_RGB_IMAGE, 1));
  put("x1.jpg", image_random(40, 30, GIMP_RGB_IMAGE, 2));
  put("x2.jpg", image_random(40, 30, GIMP_RGB_IMAGE, 3));
  put("in/p.png", image_random(30, 20, GIMP_GRAY_IMAGE, 4));
  put("in/sub/p.png", image_random(30, 20, GIMP_GRAY_IMAGE, 5));
  fs::create_hard_link(path("a.png"), path("hard.png"));
  fs::create_symlink(path("a.png"), path("soft.png"));
  // The target does not exist, so a test for existence that follows links would call this name
  // free, and writing to it would create nowhere.png.
  fs::create_symlink("nowhere.png", path("dangling.png"));
  // From inside the folder, a.png names the same file as path("a.png").
  const std::string via_other_path = dir_ + "/in/../a.png";

  struct Case
  {
    const char *what;
    std::vector<std::string> args;
    const char *says;
  };
  // The first three cases do not ask to overwrite and are refused because the name is taken. The
  // others do ask, and must still be refused because the output is an input. In the last one no
  // file maps onto itself: the output for in/p.png would be in/sub/p.png, which is the second
  // input.
  const Case cases[] = {
      {"output exists", {path("a.png"), path("x1.jpg")}, "exists; give --overwrite"},
      {"a glob that matched two files", {path("x1.jpg"), path("x2.jpg")}, "exists"},
      {"a dangling link is there too", {path("a.png"), path("dangling.png")}, "exists"},
      {"the same file", {path("a.png"), path("a.png"), "-f"}, "is the input"},
      {"the same file by another path", {path("a.png"), via_other_path, "--overwrite"},
       "is the input"},
      {"a hard link to it", {path("a.png"), path("hard.png"), "-f"}, "is the input"},
      {"a symbolic link to it", {path("a.png"), path("soft.png"), "-f"}, "is the input"},
      {"a folder into itself", {"--out-dir", path("in"), path("in/p.png"), "-f"}, "is the input"},
      {"a folder into itself, recursively",
       {"--out-dir", path("in"), "--recursive", path("in"), "-f"},
       "is the input"},
      {"one input's output is another input",
       {"--out-dir", path("in/sub"), path("in/p.png"), path("in/sub/p.png"), "-f"},
       "is the input"},
  };
  // Taken after the files and links are made and before the first command runs.
  const auto before = snapshot();
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      std::vector<std::string> args = {"sharpen"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const CliOutput o = cli_call(cmd_sharpen, args);
      EXPECT_EQ(o.status, 2);
      EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
      EXPECT_EQ(snapshot(), before) << "every file as it was";
      // Links are left out of the snapshot, so their being replaced by plain files has to be
      // checked here.
      EXPECT_TRUE(fs::is_symlink(path("soft.png")) && fs::is_symlink(path("dangling.png")));
    }

  // The dialog refuses the same before it opens (no display is needed).
  const CliOutput dialog = cli_call(cmd_dialog, {"dialog", path("a.png"), path("x1.jpg")});
  EXPECT_EQ(dialog.status, 2);
  EXPECT_NE(dialog.err.find("exists"), std::string::npos) << dialog.err;
  // Asking to overwrite does not help here either, as soft.png leads to the input.
  EXPECT_EQ(cli_call(cmd_dialog, {"dialog", path("a.png"), path("soft.png"), "-f"}).status, 2);
  EXPECT_EQ(snapshot(), before);

  // Asked to, an output is replaced by the result.
  const Image a = image_loaded(path("a.png"));
  // Only x1.jpg exists so far, so this call creates x1.png and the next one replaces it. The next
  // also shows that -f may stand before the file names.
  ASSERT_EQ(cli_call(cmd_sharpen, {"sharpen", path("a.png"), path("x1.png"), "-f"}).status, 0);
  ASSERT_EQ(cli_call(cmd_sharpen, {"sharpen", "-f", path("a.png"), path("x1.png")}).status, 0);
  // No settings were given, so the reference uses the default ones and a tile size of 128.
  EXPECT_EQ(image_loaded(path("x1.png")).pixels,
            expected_run(as_reference(a), default_config, {0, 0, 40, 30}, 128));
}

TEST_F(CliOutputs, DoubleDashEndsTheOptions)
{
  put("in/-b.png", image_random(30, 20, GIMP_RGB_IMAGE, 6));
  put("in/a.png", image_random(30, 20, GIMP_RGB_IMAGE, 7));
  const fs::path was = fs::current_path();
  // The name must begin with the dash as the command sees it, which a full path would not, so the
  // test works from inside the folder.
  fs::current_path(path("in"));
  const CliOutput refused = cli_call(cmd_sharpen, {"sharpen", "--out-dir", "../out", "-b.png"});
  // The test never makes the out folder, so the command has to create it for the files to be found
  // below.
  const CliOutput o =
      cli_call(cmd_sharpen, {"sharpen", "--out-dir", "../out", "--", "-b.png", "a.png"});
  // Set back before anything is checked, since the working folder belongs to the whole process and
  // later tests share it.
  fs::current_path(was);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("put -- before file names"), std::string::npos) << refused.err;
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(fs::exists(path("out/-b.png")) && fs::exists(path("out/a.png")));
}

// A photograph without blur, which --auto declines.
class CliDecline : public CliOutputs
{
protected:
  // The base comes first because put() needs the test's folder. The same pixels are stored as PNG
  // and as JPEG, and only the PNG gives them back exactly.
  void SetUp() override
  {
    CliOutputs::SetUp();
    sharp = degrade::photo(256, 256, 0, 1, 11);
    put("sharp.png", sharp);
    put("sharp.jpg", sharp);
  }
  Image sharp;
};

TEST_F(CliDecline, AnImageLeftAsItIsIsTheInputByteForByte)
{
  struct Case
  {
    const char *in, *out;
    std::vector<std::string> extra;
    const char *says;
  };
  // In each case the input and output are of the same format, .jpg and .jpeg being one, which is
  // what makes a plain copy possible. A mat_size of 0 means 2 * 0 + 1 = 1 weight.
  const Case cases[] = {
      {"sharp.jpg", "out.jpg", {}, "copied unchanged"},
      {"sharp.png", "out.png", {}, "copied unchanged"},
      // Settings that keep the filter to one weight leave it too.
      {"sharp.jpg", "out.jpeg", {"--radius", "3", "--mat-size", "0"}, "copied unchanged"},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.out);
      std::vector<std::string> args = {"sharpen", path(c.in), path(c.out), "--auto"};
      args.insert(args.end(), c.extra.begin(), c.extra.end());
      const CliOutput o = cli_call(cmd_sharpen, args);
      ASSERT_EQ(o.status, 0) << o.err;
      EXPECT_NE(o.err.find("left as it is"), std::string::npos) << o.err;
      EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
      // Comparing bytes is stricter than comparing pixels: a JPEG decoded and encoded again would
      // fail here even if it looked the same.
      EXPECT_EQ(file_bytes(path(c.out)), file_bytes(path(c.in)));
    }

  // Into another format the pixels go unchanged.
  const CliOutput tiff =
      cli_call(cmd_sharpen, {"sharpen", path("sharp.png"), path("out.tif"), "--auto"});
  ASSERT_EQ(tiff.status, 0) << tiff.err;
  EXPECT_NE(tiff.err.find("its pixels written unchanged"), std::string::npos) << tiff.err;
  // The generated pixels can be compared directly because the way through PNG and TIFF loses
  // nothing.
  EXPECT_EQ(image_loaded(path("out.tif")).pixels, sharp.pixels);

  // Or nothing at all.
  const CliOutput skipped = cli_call(
      cmd_sharpen, {"sharpen", path("sharp.jpg"), path("none.jpg"), "--auto", "--skip-declined"});
  // Writing nothing on request counts as success, so the status stays 0 and the missing file is
  // checked separately.
  ASSERT_EQ(skipped.status, 0) << skipped.err;
  EXPECT_NE(skipped.err.find("nothing written"), std::string::npos) << skipped.err;
  EXPECT_FALSE(fs::exists(path("none.jpg")));
}

TEST_F(CliDecline, GivenSettingsThatSharpenAreSaidToSharpen)
{
  const Image input = image_loaded(path("sharp.png"));
  // The same photograph is declined when only --auto is given. The size and noise given here make
  // it sharpen after all.
  const CliOutput o = cli_call(cmd_sharpen, {"sharpen", path("sharp.png"), path("out.png"),
                                             "--auto", "--mat-size", "5", "--noise", "0.05"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err.find("left as it is"), std::string::npos) << o.err;
  // The message lists the complete settings but names only two as given. The other three are
  // filled in by the program.
  EXPECT_NE(o.err.find("sharpening all the same with --mat-size 5 --radius 0 --gauss 0 "
                       "--correlation 0.5 --noise 0.05 (--mat-size, --noise as given)"),
            std::string::npos)
      << o.err;
  // The same five values in the order of the config: size, radius, gauss, correlation and noise.
  // This ties the settings the message reports to those the run used.
  EXPECT_EQ(image_loaded(path("out.png")).pixels,
            expected_run(as_reference(input), {5, 0, 0, 0.5, 0.05}, {0, 0, 256, 256}, 128));
}

}  // namespace
