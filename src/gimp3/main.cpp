// Process entry of the GIMP 3 plug-in: the plug-in object and its procedures.
#include <libgimp/gimp.h>

#include "gimp3/estimate_procedure.h"
#include "gimp3/procedure.h"

namespace
{

struct NitidorPlugIn
{
  // Must stay the first member, as GObject casts between the instance and its parent by address.
  GimpPlugIn parent_instance;
};

struct NitidorPlugInClass
{
  GimpPlugInClass parent_class;
};

GType nitidor_plug_in_get_type();
G_DEFINE_TYPE(NitidorPlugIn, nitidor_plug_in, GIMP_TYPE_PLUG_IN)

GList *query_procedures(GimpPlugIn *)
{
  GList *names = nullptr;
  // GIMP frees the list together with its strings, hence the copies of the constants. A name added
  // here also needs a branch in create_procedure.
  for (const char *name : {NITIDOR_PROCEDURE, MOTION_PROCEDURE, KERNEL_PROCEDURE, ESTIMATE_PROCEDURE})
    names = g_list_append(names, g_strdup(name));
  return names;
}

// GIMP asks for one procedure at a time by name, so a run builds just what it needs.
GimpProcedure *create_procedure(GimpPlugIn *plug_in, const gchar *name)
{
  if (g_strcmp0(name, NITIDOR_PROCEDURE) == 0)
    return nitidor_procedure_new(plug_in);
  if (g_strcmp0(name, MOTION_PROCEDURE) == 0)
    return motion_procedure_new(plug_in);
  if (g_strcmp0(name, KERNEL_PROCEDURE) == 0)
    return kernel_procedure_new(plug_in);
  if (g_strcmp0(name, ESTIMATE_PROCEDURE) == 0)
    return estimate_procedure_new(plug_in);
  return nullptr;
}

void nitidor_plug_in_class_init(NitidorPlugInClass *klass)
{
  GimpPlugInClass *plug_in_class = GIMP_PLUG_IN_CLASS(klass);
  plug_in_class->query_procedures = query_procedures;
  plug_in_class->create_procedure = create_procedure;
  // No translations are shipped.
  plug_in_class->set_i18n = nullptr;
}

// Empty, but G_DEFINE_TYPE refers to it by name.
void nitidor_plug_in_init(NitidorPlugIn *) {}

}  // namespace

// Expands to the program's main function, so it has to stand outside the namespace.
GIMP_MAIN(nitidor_plug_in_get_type())
