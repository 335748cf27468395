// Pivoted modified Gram-Schmidt least-squares solver with rank detection.
#ifndef VORNAK_ENGINE_GRAM_SCHMIDT_H_
#define VORNAK_ENGINE_GRAM_SCHMIDT_H_

#include "core/problem.h"

namespace vornak {

// Solves, for the n columns sens[1..n], min over dp of sum_e (sens[0][e] - sum_q dp[q]*sens[q][e])^2 over
// the rows e = 1..tn (the problem's tn, or more for a matrix with damping rows below).
// Columns are taken in order of largest remaining relative squared length;
// the process stops when the best remaining column keeps less than 5e-6 of
// its initial squared length, or when no usable column (finite, non-zero
// squared length) is left.
// Returns the rank N; perm[1..N] are the parameters taken, dp of the others
// is 0.  cov (of 0..n at least) holds R in cov[perm[i]][perm[k]] (i <= N, k >= i);
// sens is overwritten.
int gram_schmidt(const ExecPolicy& pol, int n, int tn, Table& sens, double* dp, ThetaMatrix& cov, int* perm);

}  // namespace vornak

#endif  // VORNAK_ENGINE_GRAM_SCHMIDT_H_
