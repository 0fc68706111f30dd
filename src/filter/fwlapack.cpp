/*
 * Passes LAPACK each argument by address, as Fortran expects, with a pivot array freed before info
 * is returned.
 */
#include "filter/fwlapack.h"

#include <glib.h>

extern "C" void dgesv_(int *n, int *nrhs, double *a, int *lda, int *ipiv, double *b, int *ldb,
                       int *info);

int dgesv(int n, int nrhs, double *a, int lda, double *b, int ldb)
{
  int *ipiv = g_new(int, n);
  int info = 0;
  dgesv_(&n, &nrhs, a, &lda, ipiv, b, &ldb, &info);
  g_free(ipiv);
  return info;
}
