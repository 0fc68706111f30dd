// The built plug-in in a real headless GIMP 2.10: how it is registered, and
// what it refuses, with GIMP's own message reaching the Script-Fu caller and
// the drawable left as it was. One GIMP session serves all of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "cli/imageio.h"
#include "host/memhost.h"
#include "settings/config.h"
#include "settings/table.h"
#include "plugin/nitidor.h"
#include "support/gimp_batch.h"
#include "support/gimp_session.h"
#include "support/reference.h"

namespace
{

// Compared as a whole string with config_error()'s text appended, so the wording and the trailing
// space both count.
const char CALLING_ERROR[] =
    "error: Procedure execution of plug-in-nitidor failed on invalid input arguments: ";
// Matched only as a prefix; the tests look for the reason after it by a key phrase.
const char EXECUTION_ERROR[] = "error: Procedure execution of plug-in-nitidor failed: ";

// One refused call. The name serves as the key of its result, the stem of the PNG saved after the
// call and the trace label, so it must be unique among the script's results and files.
struct BadSettings
{
  const char *name;
  NitidorConfig config;
};
// Each row spoils a single field and keeps the others at 5, 1.0, 0.0, 0.5, 0.01, so a refusal can
// only come from the field its name gives. The 129 is one more than the 128-pixel side of GIMP
// 2.10's tiles.
const BadSettings BAD_SETTINGS[] = {
    {"mat-size-negative", {-1, 1.0, 0.0, 0.5, 0.01}},
    {"mat-size-beyond-tile", {129, 1.0, 0.0, 0.5, 0.01}},
    {"radius-negative", {5, -0.5, 0.0, 0.5, 0.01}},
    {"correlation-negative", {5, 1.0, 0.0, -0.1, 0.01}},
    {"correlation-above-1", {5, 1.0, 0.0, 1.5, 0.01}},
    {"noise-negative", {5, 1.0, 0.0, 0.5, -0.01}},
};

// GIMP runs once, before the first test; the tests then only read the results, the log and the
// saved images. A new case therefore needs both a block in script() and a test that reads its
// keys.
class GimpRefusals : public GimpBatchTest
{
protected:
  // The order matters: the session provides the directory that path() points into, the input must
  // be there before the batch loads it, and the results can be read only once the batch has
  // written them.
  static void SetUpTestSuite()
  {
    if (!open_session(NITIDOR_PLUGIN))
      return;
    const reference::Image random = reference::random_image(40, 30, 3, 3, 77);
    std::string error;
    // A failed save is recorded but does not stop the setup, so the batch still runs and its log
    // is there for the tests' messages.
    if (!image_save(path("in.png"), Image{40, 30, GIMP_RGB_IMAGE, random.pixels}, &error))
      ADD_FAILURE() << error;
    log_ = session_->run_batch(script());
    results_ = session_->results();
  }

  // Builds the whole batch as text: first the reports on the registered procedures, then one block
  // for each refused call, each working on its own freshly loaded image.
  static std::string script()
  {
    std::string s = script_prelude();
    // Parameters are reported as "type|name|description", the form the tests rebuild. The other
    // procedures' keys carry the procedure's name, as in "plug-in-nitidor-full-arg-3", while
    // plug-in-nitidor's own are plain, as in "arg-3". each-index runs from 0 to n - 1, so a
    // procedure without return values reports none, and its "-counts" entry still shows the 0.
    s += R"scm((define (pixel-text drw x y)
  (apply string-append
         (map (lambda (b) (string-append (number->string b) " "))
              (vector->list (cadr (gimp-drawable-get-pixel drw x y))))))
(define info (gimp-procedural-db-proc-info "plug-in-nitidor"))
(report "blurb" (list-ref info 0))
(report "help" (list-ref info 1))
(report "author" (list-ref info 2))
(report "copyright" (list-ref info 3))
(report "date" (list-ref info 4))
(report "type" (number->string (list-ref info 5)))
(report "nargs" (number->string (list-ref info 6)))
(report "nvalues" (number->string (list-ref info 7)))
(define (arg-report i)
  (let ((arg (gimp-procedural-db-proc-arg "plug-in-nitidor" i)))
    (report (string-append "arg-" (number->string i))
            (string-append (number->string (car arg)) "|" (cadr arg) "|" (caddr arg)))))
(for-each arg-report '(0 1 2 3 4 5 6 7))
(define (each-index n f)
  (define (go i) (if (< i n) (begin (f i) (go (+ i 1)))))
  (go 0))
(define (param-text p)
  (string-append (number->string (car p)) "|" (cadr p) "|" (caddr p)))
(define (procedure-report name)
  (let ((info (gimp-procedural-db-proc-info name)))
    (each-index (list-ref info 6)
      (lambda (i) (report (string-append name "-arg-" (number->string i))
                          (param-text (gimp-procedural-db-proc-arg name i)))))
    (each-index (list-ref info 7)
      (lambda (i) (report (string-append name "-value-" (number->string i))
                          (param-text (gimp-procedural-db-proc-val name i)))))
    (report (string-append name "-counts")
            (string-append (number->string (list-ref info 6)) " "
                           (number->string (list-ref info 7))))))
(for-each procedure-report '("plug-in-nitidor-full" "plug-in-nitidor-motion"
                             "plug-in-nitidor-kernel" "plug-in-nitidor-estimate"))
)scm";
    const std::string in = file("in.png");
    for (const BadSettings &bad : BAD_SETTINGS)
      {
        const std::string name = bad.name;
        // The save stands outside the try, so the drawable is written after the refusal as well,
        // and the test can compare it with the input.
        s += "(let* ((img (load-image " + in +
             ")) (drw (active img)))\n"
             "  (try \"" +
             name + "\" (lambda () (plug-in-nitidor RUN-NONINTERACTIVE img drw " +
             settings_scm(bad.config) + ")))\n  (save img drw " + file(name + ".png") + "))\n";
      }
    // Valid settings, so that the next two refusals are due to the drawable alone.
    const std::string defaults = settings_scm(default_config);

    // Reducing to a palette can itself change colours, so the comparison starts from a copy saved
    // after the conversion and not from in.png.
    s += "(let* ((img (load-image " + in +
         ")) (drw (active img)))\n"
         "  (gimp-image-convert-indexed img CONVERT-DITHER-NONE CONVERT-PALETTE-GENERATE 255 "
         "FALSE FALSE \"\")\n"
         "  (save img drw " +
         file("indexed-before.png") +
         ")\n"
         "  (try \"indexed\" (lambda () (plug-in-nitidor RUN-NONINTERACTIVE img drw " +
         defaults + ")))\n  (save img drw " + file("indexed-after.png") + "))\n";

    // The child is fetched before the group is inserted, because GIMP makes a newly inserted layer
    // the active one. The group is what the plug-in gets; the child is what is saved, since its
    // pixels are what a wrongly accepted run could alter.
    s += "(let* ((img (load-image " + in +
         ")) (child (active img))\n"
         "       (group (car (gimp-layer-group-new img))))\n"
         "  (gimp-image-insert-layer img group 0 0)\n"
         "  (gimp-image-reorder-item img child group 0)\n"
         "  (try \"group\" (lambda () (plug-in-nitidor RUN-NONINTERACTIVE img group " +
         defaults + ")))\n  (save img child " + file("group-child.png") + "))\n";

    return s;
  }
};

TEST_F(GimpRefusals, RegistrationIsAsGimpReportsIt)
{
  // What the plug-in gives GIMP, to compare GIMP's report with.
  memhost::reset();
  // Runs the plug-in's registration inside the test process, against memhost instead of GIMP. The
  // reset before it drops what another test registered, which would upset the count below.
  query();
  // With plug_in_nitidor_full, plug_in_nitidor_estimate, plug_in_nitidor_motion and
  // plug_in_nitidor_kernel.
  ASSERT_EQ(memhost::registrations().size(), 5u);
  const memhost::Registration &registered = memhost::registrations()[0];
  ASSERT_EQ(registered.name, PROCEDURE_NAME);

  EXPECT_EQ(result("blurb"), "Nitidor with FIR Wiener Deconvolution");
  EXPECT_EQ(result("help"), registered.help);
  EXPECT_EQ(result("author"), "Nitidor developers");
  EXPECT_EQ(result("copyright"), "Nitidor developers");
  EXPECT_EQ(result("date"), "1999");
  EXPECT_EQ(result("type"), std::to_string(GIMP_PLUGIN));
  EXPECT_EQ(result("nargs"), "8");
  EXPECT_EQ(result("nvalues"), "0");

  // GIMP spells argument names with hyphens.
  struct Arg
  {
    GimpPDBArgType type;
    const char *name, *description;
  };
  // The position in this array is the argument's index in GIMP's report: row 3 must come back
  // under "arg-3" as "0|mat-size|Size of matrix", GIMP_PDB_INT32 being 0.
  const Arg args[] = {
      {GIMP_PDB_INT32, "run-mode", "Interactive, non-interactive"},
      {GIMP_PDB_IMAGE, "image", "Input image (unused)"},
      {GIMP_PDB_DRAWABLE, "drawable", "Input drawable"},
      {GIMP_PDB_INT32, "mat-size", "Size of matrix"},
      {GIMP_PDB_FLOAT, "radius", "Circle radius"},
      {GIMP_PDB_FLOAT, "gauss", "Parameter for Gaussian convolution"},
      {GIMP_PDB_FLOAT, "correlation", "Correlation"},
      {GIMP_PDB_FLOAT, "noise", "Noise to Signal ratio"},
  };
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(result("arg-" + std::to_string(i)),
              std::to_string(args[i].type) + "|" + args[i].name + "|" + args[i].description);

  // The menu path and image types are in the registration GIMP keeps.
  const std::string pluginrc = file_contents(session_->profile_dir() + "/pluginrc");
  // The closing quote in the search text keeps it from matching plug_in_nitidor_full and the
  // others that begin alike.
  const size_t entry = pluginrc.find("(proc-def \"plug_in_nitidor\"");
  ASSERT_NE(entry, std::string::npos) << pluginrc;
  // Cut before the first argument, so the searches below see this procedure's own header and
  // cannot be satisfied by another procedure's entry.
  const std::string def = pluginrc.substr(entry, pluginrc.find("(proc-arg", entry) - entry);
  // The label, and its path registered apart, which GIMP 2.10 takes without
  // the warning it prints for a label holding its path.
  EXPECT_NE(def.find("\"Nitidor ...\"\n"), std::string::npos) << def;
  EXPECT_NE(def.find("(menu-path \"<Image>/Filters/Enhance\")"), std::string::npos) << def;
  EXPECT_EQ(log_.find("deprecated"), std::string::npos) << log_;
  EXPECT_NE(def.find("\"RGB*, GRAY*\""), std::string::npos) << def;
}

// The other procedures' arguments and the estimate's return values, as GIMP
// reports them, are those the plug-in registered from the settings' table:
// each row where its carriers put it, the estimate's motion after its message.
TEST_F(GimpRefusals, EveryProcedureIsTheTableAsGimpReportsIt)
{
  memhost::reset();
  query();
  auto hyphens = [](std::string name) {
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
  };
  // Must give the same form as param-text in the script.
  auto text = [&](const GimpParamDef &param) {
    return std::to_string(param.type) + "|" + hyphens(param.name) + "|" + param.description;
  };
  for (const memhost::Registration &registered : memhost::registrations())
    {
      // Its results are under the plain keys, which the registration test checks.
      if (registered.name == PROCEDURE_NAME)
        continue;
      const std::string name = hyphens(registered.name);
      SCOPED_TRACE(name);
      EXPECT_EQ(result(name + "-counts"), std::to_string(registered.params.size()) + " " +
                                              std::to_string(registered.return_vals.size()));
      for (size_t i = 0; i < registered.params.size(); i++)
        EXPECT_EQ(result(name + "-arg-" + std::to_string(i)), text(registered.params[i]));
      for (size_t i = 0; i < registered.return_vals.size(); i++)
        EXPECT_EQ(result(name + "-value-" + std::to_string(i)), text(registered.return_vals[i]));
    }
  // Where the rows are, by the table's carriers: after plug_in_nitidor's
  // three, in the table's order.
  for (const auto &[procedure, carrier] :
       {std::pair<std::string, unsigned>{"plug-in-nitidor-full", IN_FULL},
        {"plug-in-nitidor-motion", IN_MOTION}})
    {
      // Arguments 0 to 2 are the run mode, image and drawable, so the first setting is "-arg-3".
      // The loop above compares GIMP with the registration; this one compares it with the table,
      // which also catches a registration that strays from the table.
      int i = 3;
      for (const Setting &setting : settings_in(carrier))
        EXPECT_EQ(result(procedure + "-arg-" + std::to_string(i++)),
                  std::to_string(setting.kind == SETTING_REAL ? GIMP_PDB_FLOAT : GIMP_PDB_INT32) +
                      "|" + hyphens(setting.name) + "|" + setting.blurb);
    }
  // The estimate's values: the five, the message, then the motion found.
  const char *const values[] = {"mat-size", "radius",  "gauss",         "correlation",
                                "noise",    "message", "motion-length", "motion-angle"};
  // With a bar on both sides only a whole name matches, so "radius" is found in "3|radius|..." but
  // not inside a description.
  for (int i = 0; i < 8; i++)
    EXPECT_NE(result("plug-in-nitidor-estimate-value-" + std::to_string(i))
                  .find(std::string("|") + values[i] + "|"),
              std::string::npos)
        << i;
}

TEST_F(GimpRefusals, OutOfRangeSettingsAreCallingErrorsWithTheReason)
{
  memhost::reset();  // GIMP's tile size, which bounds mat_size
  const Image in = output("in.png");
  for (const BadSettings &bad : BAD_SETTINGS)
    {
      SCOPED_TRACE(bad.name);
      // config_error() runs here in the test process on the same settings, so the text GIMP passed
      // on must equal it to the last character.
      EXPECT_EQ(result(bad.name), CALLING_ERROR + config_error(bad.config)) << log_;
      // Told to the caller only, not also shown as a message of its own.
      EXPECT_EQ(log_.find(config_error(bad.config)), std::string::npos) << log_;
      EXPECT_EQ(output(std::string(bad.name) + ".png").pixels, in.pixels);
    }
}

TEST_F(GimpRefusals, IndexedLayerIsAnExecutionErrorAndUnchanged)
{
  // rfind() from position 0 can match only at the start, so a result of 0 means the text begins
  // with the prefix.
  EXPECT_EQ(result("indexed").rfind(EXECUTION_ERROR, 0), 0u) << result("indexed");
  EXPECT_NE(result("indexed").find("neither RGB nor grey"), std::string::npos);
  EXPECT_EQ(output("indexed-after.png").pixels, output("indexed-before.png").pixels);
}

TEST_F(GimpRefusals, LayerGroupIsAnExecutionErrorAndItsLayerUnchanged)
{
  EXPECT_EQ(result("group").rfind(EXECUTION_ERROR, 0), 0u) << result("group");
  EXPECT_NE(result("group").find("layer group"), std::string::npos);
  // Unlike the indexed layer, the child was only moved into the group and never converted, so
  // in.png itself is the expectation.
  EXPECT_EQ(output("group-child.png").pixels, output("in.png").pixels);
}

}  // namespace
