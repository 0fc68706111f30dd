// The metadata nitidor-cli sharpen keeps, judged by exiftool: a PNG's texts
// and colour chunks into PNG, everything of a JPEG into JPEG, the comment
// across the two, and a warning naming what the output's format cannot keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/imageio.h"
#include "support/cli_exiftool.h"
#include "support/cli_fixture.h"
#include "support/run_reference.h"

namespace
{

// Each test writes its input into the fixture's folder, runs the sharpen command on it and
// compares what exiftool lists for the input and the output. The expected values come from the
// input file itself rather than from a fixed list, so what the helpers write into a file decides
// what has to come out.
class CliMetadata : public CliFolderTest
{
protected:
  // A failed save is recorded with EXPECT_TRUE, because ASSERT_TRUE needs a function that returns
  // void. The path comes back even then, and the steps after it still run.
  std::string put(const std::string &name, const Image &image)
  {
    std::string error;
    EXPECT_TRUE(image_save(path(name), image, &error)) << error;
    return path(name);
  }

  // A PNG with texts of the three kinds and every colour chunk.
  std::string png_with_texts(const std::string &name, bool srgb)
  {
    Image image = image_random(64, 48, GIMP_RGB_IMAGE, 1);
    PngColour &colour = image.metadata.png_colour;
    colour.gamma = 45455;
    colour.has_chromaticities = true;
    const int chromaticities[8] = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
    std::copy(chromaticities, chromaticities + 8, colour.chromaticities);
    // With -1 the file gets no sRGB chunk, and the first test counts exactly zero of them. Intent
    // 0 writes one.
    colour.srgb_intent = srgb ? 0 : -1;
    image.metadata.x_resolution = image.metadata.y_resolution = 300;
    image.metadata.resolution_unit = 1;
    const std::string file = put(name, image);
    // The French title carries a language, which tEXt has no field for, so this is the text that
    // ends up as iTXt.
    exiftool_write(file, {"-Title=A title", "-Author=Ana Autora", "-Comment=Taken at dawn",
                          "-Copyright=(c) Ana", "-PNG:Title-fr=Un titre"});
    // -z stores a text compressed, as zTXt, when that makes it smaller.
    std::string description = "-Description=";
    // Twenty repeats of a 30 character sentence make 600 characters that compress well, so the
    // condition for zTXt is met.
    for (int i = 0; i < 20; i++)
      description += "The sun rises over the hills. ";
    // This is a call of its own so that -z does not reach the short texts written above.
    exiftool_write(file, {"-z", description});
    return file;
  }

  // The input is given as a full path but the output as a bare name in the test's folder, so the
  // result of one call must go through path() before it can be the input of the next.
  CliOutput sharpen_into(const std::string &in, const std::string &out)
  {
    return cli_call(cmd_sharpen, {"sharpen", in, path(out), "--mat-size", "2"});
  }
};

// Works on a copy and keeps duplicates, so two sorted lists are equal only if each chunk type
// occurs equally often in both.
std::vector<std::string> sorted(std::vector<std::string> v)
{
  std::sort(v.begin(), v.end());
  return v;
}

TEST_F(CliMetadata, PngTextsAndColourChunksGoIntoPng)
{
  for (bool srgb : {false, true})
    {
      SCOPED_TRACE(srgb ? "with sRGB" : "gAMA and cHRM alone");
      const std::string in = png_with_texts(srgb ? "srgb.png" : "in.png", srgb);
      const std::vector<std::string> chunks = exiftool_png_chunks(in);
      // The file holds what the test means it to.
      for (const char *chunk : {"tEXt", "zTXt", "iTXt", "gAMA", "cHRM", "pHYs"})
        EXPECT_NE(std::find(chunks.begin(), chunks.end(), chunk), chunks.end()) << chunk;
      EXPECT_EQ(std::count(chunks.begin(), chunks.end(), "sRGB"), srgb ? 1 : 0);

      // Each round has an output name of its own, since sharpen refuses an output that already
      // exists.
      const std::string out = srgb ? "srgb-out.png" : "out.png";
      const CliOutput o = sharpen_into(in, out);
      ASSERT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.err, "") << "nothing is lost";
      // The tags must agree in their order too, while the chunks on the next line may be stored in
      // another order.
      EXPECT_EQ(exiftool_tags(path(out)), exiftool_tags(in));
      EXPECT_EQ(sorted(exiftool_png_chunks(path(out))), sorted(chunks));
    }
}

TEST_F(CliMetadata, AJpegKeepsEverythingIntoJpeg)
{
  const std::string in = put("in.jpg", image_random(64, 48, GIMP_RGB_IMAGE, 2));
  // With -n the values are taken as plain numbers, here 6 for the orientation. The tags cover the
  // JPEG comment, EXIF with GPS, XMP and IPTC.
  exiftool_write(in, {"-Comment=Taken at dawn", "-EXIF:Artist=Ana Autora", "-EXIF:Orientation=6",
                      "-n", "-GPSLatitude=41.5", "-GPSLatitudeRef=N", "-XMP-dc:Title=A title",
                      "-IPTC:Keywords=dawn"});
  const CliOutput o = sharpen_into(in, "out.jpg");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  const std::vector<std::string> tags = exiftool_tags(in);
  // Looks for one tag by its full line first, so that two lists both lacking the comment cannot
  // pass as equal. The padding must match exiftool's columns exactly.
  EXPECT_NE(std::find(tags.begin(), tags.end(), "[File]          Comment                         : Taken at dawn"),
            tags.end());
  EXPECT_EQ(exiftool_tags(path("out.jpg")), tags);
}

TEST_F(CliMetadata, TheCommentCrossesFormatsAndWhatCannotIsNamed)
{
  const std::string png = png_with_texts("in.png", true);
  const CliOutput to_jpeg = sharpen_into(png, "out.jpg");
  ASSERT_EQ(to_jpeg.status, 0) << to_jpeg.err;
  // The whole of stderr is compared, so the warning must be a single line, and the comment must
  // not be among the texts left out.
  EXPECT_EQ(to_jpeg.err, "nitidor-cli: warning: '" + path("out.jpg") +
                             "': the texts Author, Copyright, Title, Title (fr), Description and "
                             "the chunks gAMA, cHRM, sRGB, which JPEG cannot hold, left out\n");
  const std::vector<std::string> jpeg_tags = exiftool_tags(path("out.jpg"));
  EXPECT_NE(std::find(jpeg_tags.begin(), jpeg_tags.end(),
                      "[File]          Comment                         : Taken at dawn"),
            jpeg_tags.end());

  // The input is the JPEG just written, so the comment has travelled from PNG to JPEG and back to
  // PNG.
  const CliOutput back = sharpen_into(path("out.jpg"), "back.png");
  ASSERT_EQ(back.status, 0) << back.err;
  const std::vector<std::string> png_tags = exiftool_tags(path("back.png"));
  EXPECT_NE(std::find(png_tags.begin(), png_tags.end(),
                      "[PNG]           Comment                         : Taken at dawn"),
            png_tags.end());

  const CliOutput to_tiff = sharpen_into(png, "out.tif");
  ASSERT_EQ(to_tiff.status, 0) << to_tiff.err;
  // Unlike in the JPEG warning, Comment is in this list. Only the start of the list is checked.
  EXPECT_NE(to_tiff.err.find("the texts Author, Comment, Copyright, Title"), std::string::npos)
      << to_tiff.err;
}

}  // namespace
