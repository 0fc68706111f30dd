#include "estimate/procedure_text.h"

#include "estimate/estimate.h"

std::string estimate_procedure_help(const std::string &procedure, const std::string &mat_size)
{
  gchar *text = g_strdup_printf(
      _("Measures the blur (a disc, a Gaussian or both) and the noise of the selection's "
        "bounding box, or of the whole drawable, and returns the settings of %s that undo "
        "that blur, with a message saying what was found. Where no blur can be measured, %s "
        "is 0, which leaves the drawable as it is. Works on 8-bit RGB and grey drawables of "
        "at least %d x %d pixels. Version %s."),
      procedure.c_str(), mat_size.c_str(), estimate_min_size, estimate_min_size, NITIDOR_VERSION);
  const std::string help = text;
  g_free(text);
  return help;
}
