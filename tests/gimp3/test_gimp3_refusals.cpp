// The GIMP 3 plug-in in a real headless GIMP 3 of the Debian 13 root: its
// registration as GIMP reports it, and the calls it refuses, each its own
// batch, whose message reaches Script-Fu and whose failure ends GIMP with
// exit status 70.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "cli/imageio.h"
#include "estimate/procedure_text.h"
#include "settings/table.h"
#include "support/gimp_batch.h"
#include "support/reference.h"

namespace
{

// A number as Python's repr prints it: the shortest exact text, a float
// always with its point.
std::string python_repr(double value, bool integer)
{
  if (integer)
    return std::to_string((long)value);
  // A whole number shows all its digits ("50.0", not "5e+01").
  if (value == std::floor(value) && std::fabs(value) < 1e16)
    return std::to_string((long long)value) + ".0";
  char text[40];
  for (int digits = 1; digits <= 17; digits++)
    {
      std::snprintf(text, sizeof text, "%.*g", digits, value);
      if (std::strtod(text, nullptr) == value)
        break;
    }
  const std::string repr = text;
  return repr.find_first_of(".e") == std::string::npos ? repr + ".0" : repr;
}

// How GIMP 3 reports an argument or return value of the setting.
std::string reported(const Setting &setting, const std::string &label, double default_value)
{
  if (setting.kind == SETTING_BOOLEAN)
    return "ParamSpecBoolean|" + label + "|None|None|" + (default_value ? "True" : "False");
  const bool integer = setting.kind == SETTING_INTEGER;
  return std::string(integer ? "ParamSpecInt" : "ParamSpecDouble") + "|" + label + "|" +
         python_repr(setting.dialog_minimum, integer) + "|" +
         python_repr(setting.dialog_maximum, integer) + "|" + python_repr(default_value, integer);
}

// The names GIMP 3 reports for the procedure's arguments: the leading ones,
// then the carrier's rows in the table's order.
std::string argument_names(const std::string &leading, unsigned carrier)
{
  std::string names = leading;
  for (const Setting &setting : settings_in(carrier))
    names += "|" + setting_dashed_name(setting);
  return names;
}

// Python-Fu reads the procedures as GIMP keeps them; one line per fact, the
// arguments and the estimate's return values as type|nick|minimum|maximum|default.
const char REGISTRATION_PY[] = R"py(
import gi
gi.require_version('Gimp', '3.0')
from gi.repository import Gimp
p = Gimp.get_pdb().lookup_procedure('plug-in-nitidor')
lines = ['menu-label\t' + p.get_menu_label(),
         'menu-paths\t' + '|'.join(p.get_menu_paths()),
         'image-types\t' + p.get_image_types()]
for a in p.get_arguments():
    lines.append('arg-%s\t%s|%s|%s' % (a.name, type(a).__name__, a.get_nick(),
                 '|'.join(repr(getattr(a, k, None)) for k in ('minimum', 'maximum', 'default_value'))))
    lines.append('blurb-%s\t%s' % (a.name, a.get_blurb()))
for name in ('plug-in-nitidor-full', 'plug-in-nitidor-motion', 'plug-in-nitidor-kernel'):
    q = Gimp.get_pdb().lookup_procedure(name)
    lines.append('%s-args\t%s' % (name, '|'.join(a.name for a in q.get_arguments())))
    for a in q.get_arguments():
        lines.append('%s-arg-%s\t%s|%s|%s' % (name, a.name, type(a).__name__, a.get_nick(),
                     '|'.join(repr(getattr(a, k, None)) for k in ('minimum', 'maximum', 'default_value'))))
        lines.append('%s-blurb-%s\t%s' % (name, a.name, a.get_blurb()))
lines.append('plug-in-nitidor-args\t' + '|'.join(a.name for a in p.get_arguments()))
e = Gimp.get_pdb().lookup_procedure('plug-in-nitidor-estimate')
lines.append('values\t' + '|'.join(v.name for v in e.get_return_values()))
for v in e.get_return_values():
    lines.append('value-%s\t%s|%s|%s' % (v.name, type(v).__name__, v.get_nick(),
                 '|'.join(repr(getattr(v, k, None)) for k in ('minimum', 'maximum', 'default_value'))))
    lines.append('value-blurb-%s\t%s' % (v.name, v.get_blurb()))
open(WORK + 'reg.txt', 'w').write('\n'.join(lines) + '\n')
)py";

class Gimp3Refusals : public GimpBatchTest
{
protected:
  static void SetUpTestSuite()
  {
    if (!open_session(NITIDOR_GIMP3_PLUGIN, NITIDOR_GIMP3_ROOT))
      return;
    const reference::Image random = reference::random_image(40, 30, 3, 3, 78);
    std::string error;
    if (!image_save(path("in.png"), Image{40, 30, GIMP_RGB_IMAGE, random.pixels}, &error))
      ADD_FAILURE() << error;
  }

  // Runs the calls on a fresh load of in.png as img, its layer as drw; what
  // GIMP printed, and its exit status.
  static std::string run(const std::string &calls, int *exit_code)
  {
    const std::string log = session_->run_batch(
        "(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE " + file("in.png") +
        ")))\n       (drw (vector-ref (car (gimp-image-get-selected-drawables img)) 0)))\n  " +
        calls + ")\n");
    *exit_code = session_->exit_code();
    return log;
  }

  static std::map<std::string, std::string> registration()
  {
    run_python(REGISTRATION_PY);
    std::map<std::string, std::string> facts;
    std::istringstream lines(file_contents(path("reg.txt")));
    std::string line;
    while (std::getline(lines, line))
      facts[line.substr(0, line.find('\t'))] = line.substr(line.find('\t') + 1);
    return facts;
  }
};

TEST_F(Gimp3Refusals, RegistrationIsAsGimpReportsIt)
{
  std::map<std::string, std::string> facts = registration();
  EXPECT_EQ(facts["menu-label"], "_Nitidor...");
  EXPECT_EQ(facts["menu-paths"], "<Image>/Filters/Enhance");
  EXPECT_EQ(facts["image-types"], "RGB*, GRAY*");
  EXPECT_EQ(facts["arg-run-mode"], "ParamSpecEnum|Run mode|None|None|1");
  EXPECT_EQ(facts["arg-image"], "ParamImage|Image|None|None|None");
  EXPECT_EQ(facts["arg-drawables"], "ParamCoreObjectArray|Drawables|None|None|None");
  EXPECT_EQ(facts["arg-mat-size"], "ParamSpecInt|_Matrix size|0|25|5");
  EXPECT_EQ(facts["arg-radius"], "ParamSpecDouble|Rad_ius|0.0|25.0|1.0");
  EXPECT_EQ(facts["arg-gauss"], "ParamSpecDouble|_Gauss|0.0|25.0|0.0");
  EXPECT_EQ(facts["arg-correlation"], "ParamSpecDouble|Correla_tion|0.0|1.0|0.5");
  EXPECT_EQ(facts["arg-noise"], "ParamSpecDouble|_Noise|0.0|1.0|0.01");
  // Each setting is explained to the user.
  for (const char *name : {"mat-size", "radius", "gauss", "correlation", "noise"})
    EXPECT_GT(facts[std::string("blurb-") + name].size(), 40u) << name;

  // The procedures are the settings' table, each row where its carriers
  // say: the arguments in the dialog's ranges with the table's defaults, the
  // estimate's values in the same.
  const std::string leading = "run-mode|image|drawables";
  EXPECT_EQ(facts["plug-in-nitidor-args"], argument_names(leading, IN_NITIDOR));
  EXPECT_EQ(facts["plug-in-nitidor-full-args"], argument_names(leading, IN_FULL));
  EXPECT_EQ(facts["plug-in-nitidor-motion-args"], argument_names(leading, IN_MOTION));
  EXPECT_EQ(facts["plug-in-nitidor-kernel-args"], argument_names(leading + "|kernel", IN_KERNEL));
  // The motion came later than the message, and follows it.
  EXPECT_EQ(facts["values"], "mat-size|radius|gauss|correlation|noise|message|motion-length|"
                             "motion-angle");
  for (const Setting &setting : all_settings())
    {
      const std::string name = setting_dashed_name(setting);
      SCOPED_TRACE(name);
      const std::string argument = reported(setting, setting.label, setting.default_value);
      if (setting.carriers & IN_NITIDOR)
        {
          EXPECT_EQ(facts["arg-" + name], argument);
          EXPECT_EQ(facts["blurb-" + name], setting.help);
        }
      for (const auto &[procedure, carrier] :
           {std::pair<std::string, unsigned>{"plug-in-nitidor-full", IN_FULL},
            {"plug-in-nitidor-motion", IN_MOTION},
            {"plug-in-nitidor-kernel", IN_KERNEL}})
        if (setting.carriers & carrier)
          {
            EXPECT_EQ(facts[procedure + "-arg-" + name], argument) << procedure;
            EXPECT_EQ(facts[procedure + "-blurb-" + name], setting.help) << procedure;
          }
      if (setting.carriers & IN_ESTIMATE)
        {
          EXPECT_EQ(facts["value-" + name],
                    reported(setting, setting_plain_label(setting), setting.dialog_minimum));
          EXPECT_EQ(facts["value-blurb-" + name], setting.blurb);
        }
      else
        EXPECT_EQ(facts.count("value-" + name), 0u);
    }
  EXPECT_NE(facts["value-message"].find("|Message|None|None|None"), std::string::npos)
      << facts["value-message"];
  EXPECT_EQ(facts["value-blurb-message"], ESTIMATE_MESSAGE_VALUE.blurb);
}

TEST_F(Gimp3Refusals, RefusedCallsEndTheBatchWithTheirMessage)
{
  struct Case
  {
    const char *name;
    std::string calls;
    const char *message;
  };
  const std::string nitidor = "(plug-in-nitidor #:run-mode RUN-NONINTERACTIVE #:image img ";
  const Case cases[] = {
      {"two drawables",
       "(let ((copy (car (gimp-layer-copy drw))))\n"
       "  (gimp-image-insert-layer img copy 0 0)\n  " +
           nitidor + "#:drawables (vector drw copy)))",
       "plug-in-nitidor failed on invalid input arguments: Nitidor works on one drawable at a "
       "time"},
      {"layer group",
       "(let ((group (gimp-group-layer-new img \"group\")))\n"
       "  (gimp-image-insert-layer img (car group) 0 0)\n"
       "  (gimp-image-reorder-item img drw (car group) 0)\n  " +
           nitidor + "#:drawables (vector (car group))))",
       "plug-in-nitidor failed on invalid input arguments: The drawable is a layer group"},
      {"indexed",
       "(gimp-image-convert-indexed img CONVERT-DITHER-NONE CONVERT-PALETTE-GENERATE 16 FALSE "
       "FALSE \"\")\n  " +
           nitidor + "#:drawables (vector drw))",
       "plug-in-nitidor failed on invalid input arguments: The drawable is neither RGB nor "
       "grey"},
      // GIMP keeps the settings in their ranges before the plug-in runs.
      {"mat-size above its range", nitidor + "#:drawables (vector drw) #:mat-size 26)",
       "value 26 out of range: 0 to 25"},
      {"noise below its range", nitidor + "#:drawables (vector drw) #:noise -0.5)", "out of range"},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.name);
      int exit_code = 0;
      const std::string log = run(c.calls, &exit_code);
      EXPECT_EQ(exit_code, 70) << log;
      EXPECT_NE(log.find(c.message), std::string::npos) << log;
    }
}

}  // namespace
