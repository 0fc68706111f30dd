#include "cli/run_call.h"

#include "host/memhost.h"

std::vector<GimpParam> run_arguments(GimpRunMode run_mode, gint32 drawable_id,
                                     const NitidorConfig &config)
{
  std::vector<GimpParam> params(3 + setting_count);
  params[0].type = GIMP_PDB_INT32;
  params[0].data.d_int32 = run_mode;
  params[1].type = GIMP_PDB_IMAGE;
  params[1].data.d_image = memhost::drawable_image(drawable_id);
  params[2].type = GIMP_PDB_DRAWABLE;
  params[2].data.d_drawable = drawable_id;
  for (int k = 0; k < setting_count; k++)
    {
      const Setting &setting = setting_table[k];
      GimpParam &param = params[3 + k];
      param.type = setting.integer ? GIMP_PDB_INT32 : GIMP_PDB_FLOAT;
      if (setting.integer)
        param.data.d_int32 = config.*setting.integer;
      else
        param.data.d_float = config.*setting.real;
    }
  return params;
}

std::vector<GimpParam> motion_run_arguments(GimpRunMode run_mode, gint32 drawable_id,
                                            const NitidorConfig &config, double length,
                                            double angle)
{
  std::vector<GimpParam> params = run_arguments(run_mode, drawable_id, config);
  for (double value : {length, angle})
    {
      GimpParam param;
      param.type = GIMP_PDB_FLOAT;
      param.data.d_float = value;
      params.push_back(param);
    }
  return params;
}

std::vector<GimpParam> kernel_run_arguments(GimpRunMode run_mode, gint32 drawable_id,
                                            gint32 kernel_id, const NitidorConfig &config)
{
  const std::vector<GimpParam> all = run_arguments(run_mode, drawable_id, config);
  GimpParam kernel;
  kernel.type = GIMP_PDB_DRAWABLE;
  kernel.data.d_drawable = kernel_id;
  return {all[0], all[1], all[2], kernel, all[3], all[6], all[7]};
}
std::vector<GimpParam> run_arguments_full(GimpRunMode run_mode, gint32 drawable_id,
                                          const NitidorConfig &config, const NitidorPost &post)
{
  std::vector<GimpParam> params = run_arguments(run_mode, drawable_id, config);
  params.resize(12);
  params[8].type = GIMP_PDB_FLOAT;
  params[8].data.d_float = post.halo_limit;
  params[9].type = GIMP_PDB_FLOAT;
  params[9].data.d_float = post.halo_margin;
  params[10].type = GIMP_PDB_FLOAT;
  params[10].data.d_float = post.strength;
  params[11].type = GIMP_PDB_INT32;
  params[11].data.d_int32 = post.linear_light;
  return params;
}
