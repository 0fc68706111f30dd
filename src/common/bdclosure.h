// A progress callback bound to a data pointer. The engine invokes it after
// every destination tile; a FALSE answer stops the work.
#pragma once

#include <glib.h>

typedef gboolean (*BdFunction)(gpointer data, gdouble fraction);

struct BdClosure
{
  BdFunction func;
  gpointer data;
};

void bd_closure_init(BdClosure *closure, BdFunction func, gpointer data);
gboolean bd_closure_invoke(BdClosure *closure, gdouble fraction);
