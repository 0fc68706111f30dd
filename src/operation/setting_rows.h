// The settings as the operation's properties: names, dialog ranges, defaults
// and descriptions as the GIMP 3 procedure gives its arguments.
#pragma once

#include <glib.h>

#include <string>

#include "settings/config.h"

struct Setting
{
  const char *name;  // GEGL's and GIMP 3's spelling, with '-'
  gint32 NitidorConfig::*integer;
  gdouble NitidorConfig::*real;
  gdouble dialog_minimum, dialog_maximum;
  const char *label;
  const char *help;
};

extern const Setting setting_table[5];
constexpr int setting_count = 5;

gdouble setting_default(const Setting &setting);
gdouble setting_get(const Setting &setting, const NitidorConfig &config);
void setting_set(const Setting &setting, NitidorConfig *config, gdouble value);
