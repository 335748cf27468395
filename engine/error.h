// Parameter statistics from the triangular factor of the solver.
#ifndef VORNAK_ENGINE_ERROR_H_
#define VORNAK_ENGINE_ERROR_H_

#include "core/theta.h"

namespace vornak {

// Turns R (as gram_schmidt left it over positions 1..rank) in place into
// the diagonal of (R^T R)^-1, the unscaled variances; above the diagonal it
// leaves R^-1.  Apply once per factorisation.
void error(int rank, const int* perm, ThetaMatrix& cov);

// 1 / (cov[1][1] + ... + cov[n][n]), summed in increasing order.
double trace(int n, const ThetaMatrix& cov);

}  // namespace vornak

#endif  // VORNAK_ENGINE_ERROR_H_
