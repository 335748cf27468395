// Inverse of the triangular factor and the unscaled variances.
#include "engine/error.h"

namespace vornak {

void error(int rank, const int* perm, ThetaMatrix& cov) {
  // R(i, k) is cov[perm[i]][perm[k]].
  auto R = [&](int i, int k) -> double& { return cov[perm[i]][perm[k]]; };
  // V = R^-1, row by row from the bottom:
  // V(i,i) = 1/R(i,i),  V(i,j) = -V(i,i) * sum_{k=i+1..j} R(i,k) V(k,j).
  for (int i = rank; i >= 1; --i) {
    {
      const long double rii = R(i, i);
      R(i, i) = 1 / rii;
    }
    for (int j = rank; j >= i + 1; --j) {
      {
        const long double rij = R(i, j), vjj = R(j, j);
        R(i, j) = rij * vjj;
      }
      for (int k = i + 1; k <= j - 1; ++k) {
        const long double acc = R(i, j), rik = R(i, k), vkj = R(k, j);
        R(i, j) = acc + rik * vkj;
      }
      const long double acc = R(i, j), vii = R(i, i);
      R(i, j) = -acc * vii;
    }
  }
  // Diagonal of V V^T: R(i,i) := sum_{j=i..rank} V(i,j)^2.
  for (int i = 1; i <= rank; ++i) {
    {
      const long double vii = R(i, i);
      R(i, i) = vii * vii;
    }
    for (int j = i + 1; j <= rank; ++j) {
      const long double acc = R(i, i), vij = R(i, j);
      R(i, i) = acc + vij * vij;
    }
  }
}

double trace(int n, const ThetaMatrix& cov) {
  double sum = 0;
  for (int q = 1; q <= n; ++q) {
    const long double v = cov[q][q];
    sum = sum + v;
  }
  const long double total = sum;
  return 1 / total;
}

}  // namespace vornak
