// The GEGL operation "nitidor:sharpen": Nitidor's filter design and float
// engine as a GEGL filter, so that GIMP can keep it on a layer as an effect,
// with its on-canvas preview, and GEGL programs can use it. The five settings
// are its properties, made from the settings table, and after them the
// stages after the filter (halo limit, strength, linear light) and a camera
// shake's straight motion (length 0: none), designed with the disc and
// Gaussian as the motion procedures design it. It is loaded
// from GEGL's plug-in folders as a module of its own.
#include <dlfcn.h>
#include <gegl-plugin.h>

#include <algorithm>
#include <memory>
#include <string>

#include "operation/level_filter.h"
#include "operation/level_image.h"
#include "settings/post_config.h"
#include "settings/table.h"

namespace
{

// GObject allocates the instance as zeroed memory and runs no C++ constructors. LevelFilters, with
// its mutex and map, is therefore held by pointer, made in instance_init and deleted in finalize.
// The parent has to be the first member, since GObject casts between the two types.
struct NitidorSharpen
{
  GeglOperationFilter parent_instance;
  FilterSettings settings;
  NitidorPost post;
  LevelFilters *filters;
};

struct NitidorSharpenClass
{
  GeglOperationFilterClass parent_class;
};

// Set in class_init, so that finalize can chain up to the parent's version.
gpointer parent_class = nullptr;

NitidorSharpen *sharpen_of(gpointer object) { return static_cast<NitidorSharpen *>(object); }

// Property ids are the table's rows, from 1, then the stages'.
enum
{
  // Counting on from setting_count keeps these ids clear of the table's when rows are added.
  PROP_HALO_LIMIT = setting_count + 1,
  PROP_HALO_MARGIN,
  PROP_STRENGTH,
  PROP_LINEAR_LIGHT,
  PROP_MOTION_LENGTH,
  PROP_MOTION_ANGLE
};

// The motion's properties, by id.
gdouble FilterSettings::*motion_field(guint id)
{
  // Null means that the id is not a motion property; the callers then go on to the next kind.
  switch (id)
    {
    case PROP_MOTION_LENGTH:
      return &FilterSettings::motion_length;
    case PROP_MOTION_ANGLE:
      return &FilterSettings::motion_angle;
    default:
      return nullptr;
    }
}

// The stages' real-valued properties, by id.
gdouble NitidorPost::*stage_field(guint id)
{
  switch (id)
    {
    case PROP_HALO_LIMIT:
      return &NitidorPost::halo_limit;
    case PROP_HALO_MARGIN:
      return &NitidorPost::halo_margin;
    case PROP_STRENGTH:
      return &NitidorPost::strength;
    default:
      return nullptr;
    }
}

// Tries the kinds of property in turn: stages, motion, linear light, then the table's rows. No
// filter is made here. A changed setting takes effect when process next passes the settings to
// LevelFilters::at, which compares them with those its filters were made for.
void set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec)
{
  NitidorPost &post = sharpen_of(object)->post;
  if (gdouble NitidorPost::*field = stage_field(id))
    {
      post.*field = g_value_get_double(value);
      return;
    }
  if (gdouble FilterSettings::*field = motion_field(id))
    {
      sharpen_of(object)->settings.*field = g_value_get_double(value);
      return;
    }
  if (id == PROP_LINEAR_LIGHT)
    {
      post.linear_light = g_value_get_boolean(value);
      return;
    }
  // This check must come before the table is indexed, since id - 1 would run outside it for any
  // other id.
  if (id < 1 || id > (guint)setting_count)
    {
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
      return;
    }
  const Setting &setting = setting_table[id - 1];
  // The GValue has to be read as the type install_properties gave the property; either way the
  // value reaches setting_set as a double.
  setting_set(setting, &sharpen_of(object)->settings.settings,
              setting.integer ? g_value_get_int(value) : g_value_get_double(value));
}

void get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec)
{
  const NitidorPost &post = sharpen_of(object)->post;
  if (gdouble NitidorPost::*field = stage_field(id))
    {
      g_value_set_double(value, post.*field);
      return;
    }
  if (gdouble FilterSettings::*field = motion_field(id))
    {
      g_value_set_double(value, sharpen_of(object)->settings.*field);
      return;
    }
  if (id == PROP_LINEAR_LIGHT)
    {
      g_value_set_boolean(value, post.linear_light);
      return;
    }
  if (id < 1 || id > (guint)setting_count)
    {
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
      return;
    }
  const Setting &setting = setting_table[id - 1];
  // A double holds each 32-bit integer exactly, so the cast back to gint below loses nothing.
  const gdouble v = setting_get(setting, sharpen_of(object)->settings.settings);
  if (setting.integer)
    g_value_set_int(value, (gint)v);
  else
    g_value_set_double(value, v);
}

void finalize(GObject *object)
{
  // Filters that a running user still holds through a shared_ptr outlive this. The parent's
  // finalize comes last, as it takes down the rest of the object.
  delete sharpen_of(object)->filters;
  G_OBJECT_CLASS(parent_class)->finalize(object);
}

// The values are filtered as the image stores them, as the plug-ins filter
// them: linear light stays linear, gamma-encoded values stay encoded; grey
// stays grey and alpha is kept. Floats hold every integer precision's values
// exactly.
const Babl *working_format(const Babl *source)
{
  // With no source format to follow, linear RGBA is the fallback.
  if (!source)
    return babl_format("RGBA float");
  const BablModelFlag flags = babl_get_model_flags(babl_format_get_model(source));
  const bool linear = flags & BABL_MODEL_FLAG_LINEAR;
  // The primed names are babl's gamma-encoded models: R'G'B'A u8 gives R'G'B'A float, and linear
  // grey without alpha gives Y float.
  std::string name =
      flags & BABL_MODEL_FLAG_GRAY ? (linear ? "Y" : "Y'") : (linear ? "RGB" : "R'G'B'");
  if (babl_format_has_alpha(source))
    name += "A";
  name += " float";
  // Taking the space from the source keeps its own primaries, where the plain name would mean
  // sRGB's.
  return babl_format_with_space(name.c_str(), source);
}

void prepare(GeglOperation *operation)
{
  // Input and output get the same format, which lets process use the output's format for reading
  // and writing alike.
  const Babl *format = working_format(gegl_operation_get_source_format(operation, "input"));
  gegl_operation_set_format(operation, "input", format);
  gegl_operation_set_format(operation, "output", format);
}

GeglRectangle grown(GeglOperation *operation, const GeglRectangle *rect)
{
  // The margin is in full-size pixels whatever the level: mat_size 5 gives 5 + 3 * 8 - 1 = 28, so
  // a 64 pixel square grows to 120.
  const int margin = level_margin(sharpen_of(operation)->settings.settings);
  return GeglRectangle{rect->x - margin, rect->y - margin, rect->width + 2 * margin,
                       rect->height + 2 * margin};
}

// The mirrored edges are the input's own: nothing outside its bounding box
// is read.
GeglRectangle get_required_for_output(GeglOperation *operation, const gchar *,
                                      const GeglRectangle *roi)
{
  GeglRectangle required = grown(operation, roi);
  // Without a bounding box the grown rectangle is returned unclipped.
  if (const GeglRectangle *bounds = gegl_operation_source_get_bounding_box(operation, "input"))
    gegl_rectangle_intersect(&required, &required, bounds);
  return required;
}

GeglRectangle get_invalidated_by_change(GeglOperation *operation, const gchar *,
                                        const GeglRectangle *input_roi)
{
  // The filter reaches equally far each way, so a changed input pixel can alter results up to one
  // margin from it, and the same growth serves both directions.
  return grown(operation, input_roi);
}

gboolean go_on(gpointer, gdouble) noexcept { return TRUE; }

// Renders one chunk at one mipmap level, level 0 being full size. Chunks may run at the same time,
// so the image, closure and stages are local to the call, and the shared filters are reached only
// through LevelFilters::at, which takes the lock.
gboolean process(GeglOperation *operation, GeglBuffer *input, GeglBuffer *output,
                 const GeglRectangle *roi, gint level)
{
  const GeglRectangle *bounds = gegl_operation_source_get_bounding_box(operation, "input");
  // No bounding box means no input to filter: the call succeeds and writes nothing.
  if (!bounds)
    return TRUE;
  NitidorSharpen *self = sharpen_of(operation);
  // Holding the shared_ptr until the end keeps the filter alive even if another call with new
  // settings clears the map meanwhile.
  const std::shared_ptr<const CMat> filter = self->filters->at(self->settings, level);
  const Babl *format = gegl_operation_get_format(operation, "output");
  LevelImage image(input, output, format, *bounds, level);
  const GeglRectangle area = image.area_of(*roi);
  BdClosure closure;
  bd_closure_init(&closure, go_on, nullptr);
  const bool linear =
      babl_get_model_flags(babl_format_get_model(format)) & BABL_MODEL_FLAG_LINEAR;
  // The halo window comes back in full-size pixels and is rounded up when reduced: 5 at level 2
  // becomes (5 + 3) >> 2 = 2. A limit that is on at full size thus stays on at each level, and 0
  // stays off.
  PostFilter stages = post_filter_for(self->settings.settings, self->post, linear);
  // A reduced copy's blur is as many times narrower.
  if (stages.halo_radius > 0)
    stages.halo_radius = std::max(1, (stages.halo_radius + (1 << level) - 1) >> level);
  // The matrix size is taken from the filter and not from mat_size, because a reduced filter has
  // its own half-size; the identity filter, of half-size 0, gives 1. The area can be empty when
  // the chunk covers no whole pixel of the level.
  convolve_float_image(image.image(), area.x, area.y, area.width, area.height, filter.get(),
                       2 * filter->half_size + 1, &closure, stages);
  return TRUE;
}

// G_PARAM_CONSTRUCT makes GObject set each property while it builds an instance, to the default if
// the caller gave no value, so the zeroed settings are filled before the operation is used.
void install_properties(GObjectClass *object_class)
{
  for (int i = 0; i < setting_count; i++)
    {
      const Setting &setting = setting_table[i];
      const std::string name = setting_dashed_name(setting);
      const std::string nick = setting_plain_label(setting);
      const GParamFlags flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_CONSTRUCT);
      // The name and nick are locals of this loop; GObject copies them because the flags include
      // none of the G_PARAM_STATIC ones.
      GParamSpec *pspec =
          setting.integer
              ? g_param_spec_int(name.c_str(), nick.c_str(), _(setting.help),
                                 (gint)setting.dialog_minimum, (gint)setting.dialog_maximum,
                                 (gint)setting.default_value, flags)
              : g_param_spec_double(name.c_str(), nick.c_str(), _(setting.help),
                                    setting.dialog_minimum, setting.dialog_maximum,
                                    setting.default_value, flags);
      // GObject reserves id 0, so row i gets id i + 1, which set_property and get_property undo
      // with id - 1.
      g_object_class_install_property(object_class, i + 1, pspec);
    }
  const GParamFlags flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_CONSTRUCT);
  // The halo limit and the strength are kept here as percentages, 0 to 100, while PostFilter works
  // with shares of 0 to 1; process gets its PostFilter from post_filter_for.
  g_object_class_install_property(
      object_class, PROP_HALO_LIMIT,
      g_param_spec_double("halo-limit", "Halo limit (%)",
                          "How much of what a result overshoots the range of the pixels around "
                          "it is taken back, so that edges and highlights sharpen without rings",
                          0, 100, default_post.halo_limit, flags));
  g_object_class_install_property(
      object_class, PROP_HALO_MARGIN,
      g_param_spec_double("halo-margin", "Halo margin",
                          "Levels of 255 beyond that range before the halo limit acts", 0, 255,
                          default_post.halo_margin, flags));
  g_object_class_install_property(
      object_class, PROP_STRENGTH,
      g_param_spec_double("strength", "Strength (%)",
                          "Percent of the sharpened result blended with the picture", 0, 100,
                          default_post.strength, flags));
  g_object_class_install_property(
      object_class, PROP_LINEAR_LIGHT,
      g_param_spec_boolean("linear-light", "Linear light",
                           "Sharpen in linear light: the sRGB curve undone first and applied "
                           "again after (linear images already are)",
                           default_post.linear_light, flags));
  // The motion is part of FilterSettings because it shapes the filter itself: changing it discards
  // the filters made so far, while a change to one of the stages leaves them in use.
  g_object_class_install_property(
      object_class, PROP_MOTION_LENGTH,
      g_param_spec_double("motion-length", "Motion length (px)",
                          "Length in pixels of the straight camera motion to undo, each "
                          "point smeared along a line; 0 for none",
                          0, 50, 0, flags));
  g_object_class_install_property(
      object_class, PROP_MOTION_ANGLE,
      g_param_spec_double("motion-angle", "Motion angle",
                          "Direction of the motion in degrees, anticlockwise from the "
                          "horizontal as the picture is seen (90 is up and down)",
                          0, 180, 0, flags));
}

void class_init(gpointer klass, gpointer)
{
  parent_class = g_type_class_peek_parent(klass);
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;
  install_properties(object_class);

  GeglOperationClass *operation_class = GEGL_OPERATION_CLASS(klass);
  operation_class->prepare = prepare;
  operation_class->get_required_for_output = get_required_for_output;
  operation_class->get_invalidated_by_change = get_invalidated_by_change;
  // Lets GEGL split an area into chunks and call process for them from several threads.
  operation_class->threaded = TRUE;
  GEGL_OPERATION_FILTER_CLASS(klass)->process = process;

  // The arguments are pairs of key and value, and the closing null ends the list, so a new pair
  // must go before it.
  gegl_operation_class_set_keys(
      operation_class, "name", "nitidor:sharpen", "title", "Nitidor", "categories", "enhance",
      "gimp:menu-path", "<Image>/Filters/Enhance",
      // Told apart from the plug-in's own entry, "Nitidor...", beside it.
      "gimp:menu-label", _("Nitidor Effect..."), "license", "GPL3+", "description",
      _("Sharpens a blurred or out-of-focus photo by deconvolution: the filter that best "
        "undoes a disc (Radius) and a Gaussian (Gauss) blur, and a straight camera shake "
        "(Motion length and angle), for a photo of the given Correlation and Noise. The "
        "image's edges are mirrored."),
      nullptr);
}

void instance_init(GTypeInstance *instance, gpointer)
{
  // Runs before the construct properties are set, and so before process can ask for a filter.
  sharpen_of(instance)->filters = new LevelFilters;
}

// GEGL compares this number with its own and refuses a module built for another module interface.
const GeglModuleInfo module_info = {GEGL_MODULE_ABI_VERSION};

// The engine's worker threads stay in this module's code for the life of
// the process, so it must never be unloaded.
void stay_loaded()
{
  // dladdr finds the file this function was loaded from, and opening that file again with
  // RTLD_NODELETE keeps it mapped even after its handles are closed. If the lookup fails, nothing
  // is done.
  Dl_info self;
  if (dladdr((void *)&stay_loaded, &self) && self.dli_fname)
    dlopen(self.dli_fname, RTLD_NOW | RTLD_NODELETE);
}

}  // namespace

// GEGL finds both entry points by name, so they need C linkage and have to be exported.
extern "C" G_MODULE_EXPORT const GeglModuleInfo *gegl_module_query(GTypeModule *)
{
  return &module_info;
}

extern "C" G_MODULE_EXPORT gboolean gegl_module_register(GTypeModule *module)
{
  // Registering again does no harm here: opening a library that is already loaded only raises its
  // reference count.
  stay_loaded();
  // Zeroed, so the hooks not filled in below are null. GTypeModule copies the structure, which can
  // therefore be a local.
  GTypeInfo info = {};
  info.class_size = sizeof(NitidorSharpenClass);
  info.class_init = class_init;
  info.instance_size = sizeof(NitidorSharpen);
  info.instance_init = instance_init;
  // This only records the type; class_init runs later, when the class is first needed.
  g_type_module_register_type(module, GEGL_TYPE_OPERATION_FILTER, "NitidorSharpen", &info,
                              GTypeFlags(0));
  return TRUE;
}
