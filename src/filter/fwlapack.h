// Thin wrapper over LAPACK's dense solver.
#pragma once

// Solves a * X = b in place (column-major, leading dimensions lda and ldb):
// a receives the LU factors, b the solution. Returns LAPACK's info.
int dgesv(int n, int nrhs, double *a, int lda, double *b, int ldb);
