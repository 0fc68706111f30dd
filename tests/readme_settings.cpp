// Writes README.md anew with its table of the settings made from the table:
// readme_settings README.md
#include <cstdio>
#include <string>

#include <glib.h>

#include "settings/markdown.h"

// Exit status 2 means wrong usage or an unreadable file, 1 a README without its markers or a
// failed write, and 0 a README that was written or needed no change.
int main(int argc, char **argv)
{
  gchar *text = nullptr;
  GError *error = nullptr;
  // A wrong argument count skips the read, so error stays null and selects the usage text below.
  if (argc != 2 || !g_file_get_contents(argv[1], &text, nullptr, &error))
    {
      std::fprintf(stderr, "readme_settings: %s\n",
                   error ? error->message : "usage: readme_settings README.md");
      return 2;
    }
  const std::string readme = text;
  g_free(text);
  if (readme.find(SETTINGS_MARKDOWN_BEGIN) == std::string::npos ||
      readme.find(SETTINGS_MARKDOWN_END) == std::string::npos)
    {
      std::fprintf(stderr, "readme_settings: %s lacks the table's markers\n", argv[1]);
      return 1;
    }
  const std::string made = readme_with_settings(readme);
  // An unchanged text is not written again.
  if (made == readme)
    return 0;
  if (!g_file_set_contents(argv[1], made.c_str(), (gssize)made.size(), &error))
    {
      std::fprintf(stderr, "readme_settings: %s\n", error->message);
      return 1;
    }
  return 0;
}
