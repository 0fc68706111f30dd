// The README's table of the settings, made from the table.
#pragma once

#include <string>

// The lines that stand between these two in README.md.
inline constexpr const char *SETTINGS_MARKDOWN_BEGIN =
    "<!-- The settings' table: made from src/settings/table.h by the target readme-settings. -->";
inline constexpr const char *SETTINGS_MARKDOWN_END = "<!-- End of the settings' table. -->";

// The Markdown table: one row per setting, the last column what calls accept.
std::string settings_markdown();

// The README's text with the table between its markers made anew.
std::string readme_with_settings(const std::string &readme);
