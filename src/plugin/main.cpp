// Process entry of the GIMP plug-in.
#include <libgimp/gimp.h>

#include "plugin/nitidor.h"

MAIN ()
