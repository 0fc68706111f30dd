/*
 * Reads, explains, merges and prints the command-line options of the stages after the filter, all
 * driven by one table. Each row ties an option's name to a NitidorPost field through a member
 * pointer, so the functions here loop over rows or look one up and don't name the fields they
 * copy. A parser asks is_post_option first and then calls post_option_read, which relies on that
 * answer. Defaults shown in the help and left out of the printed text both come from default_post.
 */
#include "cli/post_options.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cli/estimate_file.h"

namespace
{

// Each row sets exactly one of flag and value and leaves the other null. Code tests flag first and
// otherwise goes through value, so a row with neither would dereference a null member pointer.
// maximum is unused for an on|off row.
struct PostOption
{
  const char *name;
  const char *value_name;
  gint32 NitidorPost::*flag;    // an on|off option, or
  gdouble NitidorPost::*value;  // a number from 0 to maximum
  double maximum;
  const char *help;
};

const PostOption post_options[] = {
    {"--halo-limit", "P", nullptr, &NitidorPost::halo_limit, 100,
     "Take back this percentage of what a sharpened pixel overshoots the range\n"
     "of the pixels around it (over a window half as wide as the blur, a quarter\n"
     "with linear light), so that edges and highlights sharpen without dark or\n"
     "bright rings; 0 for none.\n"
     "100 holds every pixel within that range, at some cost in fine detail."},
    {"--halo-margin", "L", nullptr, &NitidorPost::halo_margin, 255,
     "How many levels (of 255) beyond that range the halo limit lets a pixel go;\n"
     "none towards a clipped highlight or shadow."},
    {"--strength", "P", nullptr, &NitidorPost::strength, 100,
     "Percent of the sharpened result blended with the original: 100 is the\n"
     "filter's result, 0 the original."},
    {"--linear-light", "on|off", &NitidorPost::linear_light, nullptr, 0,
     "Sharpen in linear light: the sRGB curve is undone first and applied again\n"
     "after, as light was blurred by the lens (files of linear values already\n"
     "are)."},
};

const PostOption *post_option_of(const char *arg)
{
  for (const PostOption &option : post_options)
    if (!std::strcmp(option.name, arg))
      return &option;
  return nullptr;
}

}  // namespace

bool is_post_option(const char *arg) { return post_option_of(arg) != nullptr; }

bool post_option_read(int argc, char **argv, int *i, NitidorPost *post, std::string *error)
{
  // The lookup is dereferenced unchecked: argv[*i] must already have passed is_post_option.
  const PostOption &option = *post_option_of(argv[*i]);
  const char *text = *i + 1 < argc ? argv[*i + 1] : nullptr;
  if (option.flag)
    {
      if (!text || (std::strcmp(text, "on") && std::strcmp(text, "off")))
        {
          *error = std::string(option.name) + " takes on or off";
          return false;
        }
      post->*option.flag = !std::strcmp(text, "on");
    }
  else
    {
      char *end = nullptr;
      const double value = text ? std::strtod(text, &end) : NAN;
      // The range test is negated so that NaN, for which both comparisons are false, is refused
      // too. "50%" fails because strtod stops at the percent sign, and an empty argument because
      // end stays at text.
      if (!text || end == text || *end || !(value >= 0 && value <= option.maximum))
        {
          *error = std::string(option.name) + " takes a number from 0 to " +
                   std::to_string((int)option.maximum);
          return false;
        }
      post->*option.value = value;
    }
  // Leaves *i on the value just consumed, not past it. A refusal returns earlier, with *i and
  // *post unchanged.
  ++*i;
  return true;
}

void print_post_help(FILE *out)
{
  for (const PostOption &option : post_options)
    {
      std::fprintf(out, "  %s %s\n", option.name, option.value_name);
      for (const char *line = option.help; *line;)
        {
          const char *eol = std::strchr(line, '\n');
          const int length = eol ? (int)(eol - line) : (int)std::strlen(line);
          std::fprintf(out, "      %.*s\n", length, line);
          // Skips the newline only where there was one; the last line ends at the terminator, and
          // one step more would run past the string.
          line += length + (eol ? 1 : 0);
        }
      if (option.flag)
        std::fprintf(out, "      Default %s.\n", default_post.*option.flag ? "on" : "off");
      else
        std::fprintf(out, "      Default %g; 0 to %g.\n", default_post.*option.value,
                     option.maximum);
      if (option.value == &NitidorPost::halo_limit)
        std::fprintf(out, "      %g takes back most rings and keeps the detail.\n",
                     suggested_halo_limit);
    }
}

NitidorPost post_merge(const NitidorPost &estimated, const NitidorPost &given,
                       const std::vector<std::string> &given_options)
{
  NitidorPost post = estimated;
  // Names that are not in the table are skipped, so the list may hold other options too.
  for (const std::string &name : given_options)
    if (const PostOption *option = post_option_of(name.c_str()))
      {
        if (option->flag)
          post.*option->flag = given.*option->flag;
        else
          post.*option->value = given.*option->value;
      }
  return post;
}

std::string post_options_text(const NitidorPost &post)
{
  std::string text;
  for (const PostOption &option : post_options)
    {
      // Rows are visited in table order, so the text doesn't depend on the order the options were
      // given in.
      if (option.flag && post.*option.flag != default_post.*option.flag)
        text += std::string(text.empty() ? "" : " ") + option.name + (post.*option.flag ? " on" : " off");
      else if (option.value && post.*option.value != default_post.*option.value)
        text += std::string(text.empty() ? "" : " ") + option.name + " " +
                number_text(post.*option.value);
    }
  return text;
}
