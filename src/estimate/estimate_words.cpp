#include "estimate/estimate_words.h"

#include <cstdio>

#include "settings/i18n.h"

std::string estimate_words(const Estimate &e)
{
  // A clipped area is declined before anything is measured.
  if (e.status != ESTIMATE_NO_BLUR || e.noise_sigma < 0)
    return e.message;
  // A figure stays on one line with its unit, and the fit with its name, in a
  // wrapped label (no-break spaces).
  char blur[120];
  if (e.radius == 0 && e.gauss == 0)
    std::snprintf(blur, sizeof blur, "%s", _("no blur"));
  else if (e.radius == 0)
    std::snprintf(blur, sizeof blur, _("a Gaussian blur of %.1f\u00a0px"), e.gauss);
  else
    std::snprintf(blur, sizeof blur,
                  _("a disc blur of radius %.1f\u00a0px and a Gaussian of %.1f\u00a0px"), e.radius,
                  e.gauss);
  char text[320];
  std::snprintf(text, sizeof text,
                _(". Measured %s, noise %.1f grey levels, contrast %.1f grey levels, fit\u00a0"
                  "%.0f\u00a0%%."),
                blur, e.noise_sigma, e.signal, 100 * e.confidence);
  return e.message + text;
}

std::string estimate_words_out_of_date(const std::string &words)
{
  return _("Out of date: ") + words;
}
