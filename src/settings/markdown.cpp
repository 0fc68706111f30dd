/*
 * Writes the settings table as Markdown, one row per setting, and puts it between the two markers
 * of a README text. Numbers and ranges are worded by the same helpers that word the range errors.
 */
#include "settings/markdown.h"

#include "settings/table.h"

std::string settings_markdown()
{
  std::string table = "| setting | label | meaning | default | dialog | accepted by calls |\n"
                      "|---|---|---|---|---|---|\n";
  for (const Setting &setting : setting_table)
    {
      const std::string unit = *setting.unit ? std::string(" (") + _(setting.unit) + ")" : "";
      const bool boolean = setting.kind == SETTING_BOOLEAN;
      const std::string default_words =
          boolean ? (setting.default_value ? _("on") : _("off"))
                  : setting_number_words(setting.default_value);
      // For radius this reads "0 – 25, step 0.1".
      const std::string dialog_words =
          boolean ? _("on or off")
                  : setting_number_words(setting.dialog_minimum) + " – " +
                        setting_number_words(setting.dialog_maximum) + ", step " +
                        setting_number_words(setting.step);
      // The tile size goes in as words, so the row does not depend on the tile size of the host
      // that makes it.
      table += std::string("| `") + setting.name + "` | " + setting_plain_label(setting) + unit +
               " | " + _(setting.help) + " | " + default_words + " | " + dialog_words + " | " +
               setting_range_words(setting, _("the tile size (128 in GIMP 2.10)")) + " |\n";
    }
  return table;
}

std::string readme_with_settings(const std::string &readme)
{
  const size_t begin = readme.find(SETTINGS_MARKDOWN_BEGIN);
  const size_t end = readme.find(SETTINGS_MARKDOWN_END);
  // A missing marker, or an end before the beginning, leaves the text unchanged.
  if (begin == std::string::npos || end == std::string::npos || end < begin)
    return readme;
  const size_t first = readme.find('\n', begin) + 1;
  // Both marker lines are kept, so the result can be passed in again.
  return readme.substr(0, first) + settings_markdown() + readme.substr(end);
}
