/*
 * Runs the exiftool program found on the PATH and turns its text into lists that tests can
 * compare, or has it write tags into a file. The public functions build argument lists for one
 * shared runner, which reports a missing program or a non-zero exit as a non-fatal failure, so
 * callers go on with whatever text came back.
 */
#include "support/cli_exiftool.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <sstream>

#include "support/cli_fixture.h"
#include "support/cli_process.h"

namespace
{

std::string exiftool_run(const std::vector<std::string> &args)
{
  gchar *program = g_find_program_in_path("exiftool");
  EXPECT_NE(program, nullptr) << "exiftool is missing (scripts/deps installs it)";
  if (!program)
    return "";
  int status = 0;
  const std::string out = cli_output(program, args, &status);
  g_free(program);
  EXPECT_EQ(status, 0) << "exiftool " << args.back();
  return out;
}

}  // namespace

std::vector<std::string> exiftool_tags(const std::string &path)
{
  std::vector<std::string> tags;
  // rfind from position 0 gives 0 just when the line starts with the prefix, so four non-zero
  // results keep the line.
  for (const std::string &line : lines_of(exiftool_run({"-a", "-G1", "-s", path})))
    if (line.rfind("[System]", 0) && line.rfind("[ExifTool]", 0) && line.rfind("[Composite]", 0) &&
        line.rfind("[File]", 0))
      tags.push_back(line);
  // The file's comment is the one tag of that group that the file holds.
  for (const std::string &line : lines_of(exiftool_run({"-a", "-G1", "-s", "-File:Comment", path})))
    tags.push_back(line);
  std::sort(tags.begin(), tags.end());
  return tags;
}

std::vector<std::string> exiftool_png_chunks(const std::string &path)
{
  std::vector<std::string> chunks;
  for (const std::string &line : lines_of(exiftool_run({"-v", path})))
    if (line.rfind("PNG ", 0) == 0 && line.size() >= 8 && line.compare(4, 4, "IDAT"))
      chunks.push_back(line.substr(4, 4));
  return chunks;
}

void exiftool_write(const std::string &path, std::vector<std::string> tags)
{
  // Without -overwrite_original exiftool would leave a backup copy beside the file.
  tags.insert(tags.begin(), {"-q", "-overwrite_original"});
  tags.push_back(path);
  exiftool_run(tags);
}
