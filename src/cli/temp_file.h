// The hidden temporary a file is written under before it replaces its
// target, so a reader never sees half a file. Until it is committed or
// discarded, every signal that would end the process removes it before the
// process ends by the signal as it would have, and a write beyond the
// file-size limit fails (EFBIG) instead of ending it.
#pragma once

#include <string>

struct TempFile
{
  std::string path;  // ".NAME.XXXXXX" beside the target, NAME shortened to fit NAME_MAX
  int fd;            // open for writing
};

// Creates the temporary beside target, with target's mode when it replaces a
// file, else the mode the umask gives a new file. One at a time.
bool temp_file_create(const std::string &target, TempFile *temp, std::string *why);

// Renames the temporary, whose fd the caller has closed, over target.
bool temp_file_commit(const TempFile &temp, const std::string &target, std::string *why);

// Removes the temporary, whose fd the caller has closed.
void temp_file_discard(const TempFile &temp);
