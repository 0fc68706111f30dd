/*
 * Pairs a callback with its data pointer; init must run before invoke.
 */
#include "common/bdclosure.h"

void bd_closure_init(BdClosure *closure, BdFunction func, gpointer data)
{
  closure->func = func;
  closure->data = data;
}

gboolean bd_closure_invoke(BdClosure *closure, gdouble fraction)
{
  return closure->func(closure->data, fraction);
}
