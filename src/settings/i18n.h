// Texts users read are marked for translation as GIMP's own plug-ins mark
// them: N_() where a table holds them, _() where they are shown. No catalogue
// is shipped yet, so every text shows as written.
#pragma once

#ifndef GETTEXT_PACKAGE
#define GETTEXT_PACKAGE "nitidor"
#endif
#include <glib/gi18n-lib.h>
