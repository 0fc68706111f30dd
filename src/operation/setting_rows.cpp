/*
 * Describes five settings as table rows, so that one getter and one setter reach their fields in
 * NitidorConfig through member pointers. A row fills either integer or real and leaves the other
 * null; setting_get and setting_set test integer and otherwise use real, so a new row needs
 * exactly one of them.
 */
#include "operation/setting_rows.h"

// The two numbers are the dialog's range; setting_set stores a value without clamping it to them.
const Setting setting_table[5] = {
    {"mat-size", &NitidorConfig::mat_size, nullptr, 0, 25, "Matrix size",
     "How far the filter reaches, in pixels each way from the pixel it sharpens (the "
     "filter is 2 x size + 1 pixels square). Use a few times the blur's radius: larger "
     "sizes restore more detail and take longer"},
    {"radius", nullptr, &NitidorConfig::radius, 0, 25, "Radius",
     "Radius in pixels of the out-of-focus blur to undo, which spreads each point into a "
     "uniform disc; 0 when the photo is in focus"},
    {"gauss", nullptr, &NitidorConfig::gauss, 0, 25, "Gauss",
     "Width in pixels of the soft, Gaussian part of the blur to undo (lens softness, "
     "slight shake, haze); 0 for none"},
    {"correlation", nullptr, &NitidorConfig::correlation, 0, 1, "Correlation",
     "How much neighbouring pixels of the sharp picture resemble each other, from 0 to 1: "
     "higher values keep smooth areas smooth, lower ones bring out finer detail"},
    {"noise", nullptr, &NitidorConfig::noise, 0, 1, "Noise",
     "How noisy the photo is, as a noise to signal ratio from 0 to 1: raise it when the "
     "result shows grain or rings around edges, lower it for clean photos to sharpen more"},
};

gdouble setting_default(const Setting &setting) { return setting_get(setting, default_config); }

gdouble setting_get(const Setting &setting, const NitidorConfig &config)
{
  return setting.integer ? (gdouble)(config.*setting.integer) : config.*setting.real;
}

void setting_set(const Setting &setting, NitidorConfig *config, gdouble value)
{
  // An integer field drops the fraction: 7.9 is stored as 7.
  if (setting.integer)
    config->*setting.integer = (gint32)value;
  else
    config->*setting.real = value;
}
