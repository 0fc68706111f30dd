/*
 * Offers the choice of a non-destructive effect as an auxiliary argument, reads it back from a
 * run's config, and builds the drawable filter that carries it out. The filter is created first,
 * then configured, and appended to the drawable last.
 */
#include "gimp3/effect.h"

#include "gimp3/procedure.h"

namespace
{

const char CHOICE[] = "as-effect";
const char OPERATION[] = "nitidor:sharpen";

}  // namespace

void effect_choice_add(GimpProcedure *procedure)
{
  gimp_procedure_add_boolean_aux_argument(
      procedure, CHOICE, "Add as an e_ffect",
      "Keep the sharpening on the layer as a non-destructive effect, which can be edited, "
      "switched off or removed later and is saved in the XCF file, instead of writing it "
      "into the pixels",
      FALSE, G_PARAM_READWRITE);
}

bool effect_chosen(GimpProcedureConfig *config)
{
  // A gboolean rather than a bool, because g_object_get writes a whole int through the pointer.
  gboolean chosen = FALSE;
  g_object_get(config, CHOICE, &chosen, nullptr);
  return chosen;
}

bool drawable_add_effect(GimpDrawable *drawable, const NitidorConfig &settings,
                         const NitidorPost &post, std::string *error)
{
  GimpDrawableFilter *filter = gimp_drawable_filter_new(drawable, OPERATION, "Nitidor");
  if (!filter)
    {
      *error = "The effect nitidor:sharpen is not installed (GEGL found no such operation); "
               "install Nitidor's GEGL module, or leave \"Add as an effect\" off";
      return false;
    }
  // The operation's properties are the procedure's settings, by name.
  GObject *config = G_OBJECT(gimp_drawable_filter_get_config(filter));
  settings_set(config, settings);
  post_set(config, post);
  // Changes to the config stay in the plug-in until this call sends them to GIMP, so it follows
  // both setters.
  gimp_drawable_filter_update(filter);
  gimp_drawable_append_filter(drawable, filter);
  return true;
}
