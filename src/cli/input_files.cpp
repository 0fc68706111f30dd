/*
 * Expands the names given to a command into one flat list of files. A name that is not a folder
 * passes straight through, unchecked; a folder is walked depth first by folder_list, which appends
 * its matches to the caller's vector. The folder to skip is recognised by device and inode, so its
 * spelling does not matter. The first error ends the work, leaving the entries already appended in
 * place.
 */
#include "cli/input_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include <glib.h>

namespace
{

bool has_image_extension(const char *name)
{
  // Only the last dot counts: "a.b.PNG" matches, "a.png.bak" does not.
  const char *dot = std::strrchr(name, '.');
  if (!dot)
    return false;
  for (const char *ext : {".png", ".tif", ".tiff", ".jpg", ".jpeg"})
    if (!g_ascii_strcasecmp(dot, ext))
      return true;
  return false;
}

bool same_entry(const struct stat &a, const struct stat &b)
{
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Appends the image files of folder (whose path below the named folder is
// below, empty at the top), sorted by name, subfolders in their place.
bool folder_list(const std::string &folder, const std::string &below, bool recursive,
                 const struct stat *skip, std::vector<InputFile> *files, std::string *error)
{
  GError *gerror = nullptr;
  GDir *dir = g_dir_open(folder.c_str(), 0, &gerror);
  if (!dir)
    {
      *error = "cannot read the folder '" + folder + "': " + gerror->message;
      g_error_free(gerror);
      return false;
    }
  std::vector<std::string> names;
  while (const char *name = g_dir_read_name(dir))
    if (name[0] != '.')  // hidden, as our own temporaries are
      names.push_back(name);
  // Closed before the recursion below, so deep trees do not pile up open directories.
  g_dir_close(dir);
  // Byte order: "10.png" comes before "2.png", and "B.png" before "a.png".
  std::sort(names.begin(), names.end());
  for (const std::string &name : names)
    {
      gchar *path = g_build_filename(folder.c_str(), name.c_str(), NULL);
      const std::string entry = path;
      g_free(path);
      const std::string relative = below.empty() ? name : below + "/" + name;
      struct stat link, target;
      if (lstat(entry.c_str(), &link) != 0)
        continue;
      // lstat shows a link as itself, so a linked folder takes the second branch, where S_ISREG
      // drops it; a link to a regular file is kept.
      if (S_ISDIR(link.st_mode))
        {
          // A link to a folder is not followed: it may lead round in a loop.
          if (recursive && !(skip && same_entry(link, *skip)) &&
              !folder_list(entry, relative, recursive, skip, files, error))
            return false;
        }
      else if (has_image_extension(name.c_str()) && stat(entry.c_str(), &target) == 0 &&
               S_ISREG(target.st_mode))
        files->push_back({entry, relative});
    }
  return true;
}

}  // namespace

bool is_folder(const std::string &path) { return g_file_test(path.c_str(), G_FILE_TEST_IS_DIR); }

bool input_files_list(const std::vector<std::string> &names, bool recursive,
                      const std::string &skip, std::vector<InputFile> *files,
                      std::string *error)
{
  struct stat skip_stat;
  // An output folder that does not exist yet fails stat, and nothing is skipped.
  const bool skipping = !skip.empty() && stat(skip.c_str(), &skip_stat) == 0;
  for (const std::string &name : names)
    {
      if (!is_folder(name))
        {
          gchar *base = g_path_get_basename(name.c_str());
          files->push_back({name, base});
          g_free(base);
          continue;
        }
      // The vector may already hold earlier inputs, so emptiness is judged by growth.
      const size_t before = files->size();
      if (!folder_list(name, "", recursive, skipping ? &skip_stat : nullptr, files, error))
        return false;
      if (files->size() == before)
        {
          *error = "the folder '" + name + "' holds no PNG, TIFF or JPEG file" +
                   (recursive ? "" : " (see --recursive)");
          return false;
        }
    }
  return true;
}
