/*
 * Builds the argument lists for calling four variants of the plug-in procedure. Each public
 * function picks a carrier, which selects the rows of the settings table, and fills the records
 * those rows read from, leaving null the ones it has no data for. arguments_of then lays out the
 * fixed arguments, any extra drawables and the settings. Arguments are positional, so the table's
 * row order is part of the call's contract.
 */
#include "cli/run_call.h"

#include "host/memhost.h"

namespace
{

// The run mode, the image and the drawable, then the drawables of extra
// (the kernel's), then the values of the carrier's rows in the table's order:
// the procedure's registered arguments.
std::vector<GimpParam> arguments_of(unsigned carrier, GimpRunMode run_mode, gint32 drawable_id,
                                    const std::vector<gint32> &extra, const SettingRecords &records)
{
  std::vector<GimpParam> params(3);
  params[0].type = GIMP_PDB_INT32;
  params[0].data.d_int32 = run_mode;
  params[1].type = GIMP_PDB_IMAGE;
  // The image is looked up from the drawable, so the two arguments agree.
  params[1].data.d_image = memhost::drawable_image(drawable_id);
  params[2].type = GIMP_PDB_DRAWABLE;
  params[2].data.d_drawable = drawable_id;
  for (gint32 id : extra)
    {
      GimpParam param;
      param.type = GIMP_PDB_DRAWABLE;
      param.data.d_drawable = id;
      params.push_back(param);
    }
  for (const Setting &setting : settings_in(carrier))
    {
      GimpParam param;
      const gdouble value = setting_get(setting, records);
      if (setting.kind == SETTING_REAL)
        {
          param.type = GIMP_PDB_FLOAT;
          param.data.d_float = value;
        }
      else
        {
          param.type = GIMP_PDB_INT32;
          // Kinds other than SETTING_REAL go as integers, and the cast drops any fraction: 2.7
          // would become 2.
          param.data.d_int32 = (gint32)value;
        }
      params.push_back(param);
    }
  return params;
}

}  // namespace

std::vector<GimpParam> run_arguments(GimpRunMode run_mode, gint32 drawable_id,
                                     const NitidorConfig &config)
{
  // The records point at this local copy. It need only last until arguments_of returns, as the
  // parameters hold plain numbers.
  NitidorConfig settings = config;
  return arguments_of(IN_NITIDOR, run_mode, drawable_id, {}, {&settings, nullptr, nullptr});
}

std::vector<GimpParam> motion_run_arguments(GimpRunMode run_mode, gint32 drawable_id,
                                            const NitidorConfig &config, double length,
                                            double angle)
{
  NitidorConfig settings = config;
  NitidorMotion motion = {TRUE, length, angle};
  return arguments_of(IN_MOTION, run_mode, drawable_id, {}, {&settings, nullptr, &motion});
}

std::vector<GimpParam> kernel_run_arguments(GimpRunMode run_mode, gint32 drawable_id,
                                            gint32 kernel_id, const NitidorConfig &config)
{
  NitidorConfig settings = config;
  // The kernel's drawable becomes params[3], so the settings start at params[4] here and at
  // params[3] in the other calls.
  return arguments_of(IN_KERNEL, run_mode, drawable_id, {kernel_id}, {&settings, nullptr, nullptr});
}

std::vector<GimpParam> run_arguments_full(GimpRunMode run_mode, gint32 drawable_id,
                                          const NitidorConfig &config, const NitidorPost &post)
{
  NitidorConfig settings = config;
  NitidorPost stages = post;
  return arguments_of(IN_FULL, run_mode, drawable_id, {}, {&settings, &stages, nullptr});
}
