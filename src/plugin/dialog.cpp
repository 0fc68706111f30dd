// The settings dialog of interactive runs.
#include "plugin/nitidor.h"

// Without a dialog an interactive run ends as if cancelled.
gboolean dialog()
{
  return FALSE;
}
