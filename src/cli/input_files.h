// The files a command works on: those named, and the image files of the
// folders named (and of their subfolders, when asked).
#pragma once

#include <string>
#include <vector>

struct InputFile
{
  std::string path;      // where it is read
  std::string relative;  // its name in an output folder: a named file's base
                         // name, a folder's file's path below that folder
};

// The inputs in the order named, each folder's files sorted by name. A
// folder contributes its files with an image extension (.png, .tif, .tiff,
// .jpg, .jpeg, in any case); hidden entries, links to folders and the folder
// skip (an output folder inside an input one; empty for none) are passed
// over. Anything else named is taken as a file, to be refused when it is
// read. False, with one line in *error, for a folder that cannot be read or
// holds no image file.
bool input_files_list(const std::vector<std::string> &names, bool recursive,
                      const std::string &skip, std::vector<InputFile> *files,
                      std::string *error);

bool is_folder(const std::string &path);
