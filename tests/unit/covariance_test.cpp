// The unscaled covariance of the results record, from the triangular factor
// of a factorisation, against the inverse of R^T R worked by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/error.h"
#include "engine/fit.h"
#include "engine/statistics.h"

namespace vornak {
namespace {

// A summary's tables over n parameters, zero-filled.
void size_summary(FitSummary& s, int n) {
  s.perm.assign(n + 1, 0);
  s.p.assign(n + 1, 0.0);
  s.r.assign(n);
  s.cov.assign(n);
}

// n = 3, rank 2, pivot order (3, 1): R(1,1) = a on p3, R(1,2) = b, R(2,2) = c
// on p1; p2 was not taken.  (R^T R)^-1 = V V^T with V = [[1/a, -b/(ac)],
// [0, 1/c]]: C(p3,p3) = 1/a^2 + b^2/(a^2 c^2), C(p3,p1) = -b/(a c^2),
// C(p1,p1) = 1/c^2.
TEST(UnscaledCovariance, TwoParametersTakenInPivotOrder) {
  const double a = 2, b = 3, c = 4;
  FitSummary s;
  size_summary(s, 3);
  s.rank = 2;
  s.perm[1] = 3;
  s.perm[2] = 1;
  s.perm[3] = 2;
  ThetaMatrix& r = s.r;
  r[3][3] = a;
  r[3][1] = b;
  r[1][1] = c;
  r[3][2] = 0.5;  // projection of the column not taken: not read
  s.cov = r;
  error(2, s.perm.data(), s.cov);

  ThetaMatrix cv;
  unscaled_covariance(s, cv);
  EXPECT_DOUBLE_EQ(cv[3][3], 1 / (a * a) + b * b / (a * a * c * c));
  EXPECT_DOUBLE_EQ(cv[1][1], 1 / (c * c));
  EXPECT_DOUBLE_EQ(cv[3][1], -b / (a * c * c));
  EXPECT_EQ(cv[1][3], cv[3][1]);
  EXPECT_EQ(cv[3][3], s.cov[3][3]);  // the report's diagonal
  EXPECT_EQ(cv[1][1], s.cov[1][1]);
  for (int q = 1; q <= 3; ++q) {
    EXPECT_TRUE(std::isnan(cv[2][q])) << q;
    EXPECT_TRUE(std::isnan(cv[q][2])) << q;
  }
}

// Three parameters taken: C is the inverse of R^T R, checked by C R^T R = I.
TEST(UnscaledCovariance, IsTheInverseOfTheNormalMatrix) {
  FitSummary s;
  size_summary(s, 3);
  s.rank = 3;
  const int perm[] = {0, 2, 3, 1};
  for (int i = 0; i <= 3; ++i) s.perm[i] = perm[i];
  const double R[4][4] = {{0}, {0, 1.5, -0.7, 0.2}, {0, 0, 0.9, 1.1}, {0, 0, 0, 0.35}};
  ThetaMatrix& r = s.r;
  for (int i = 1; i <= 3; ++i)
    for (int k = i; k <= 3; ++k) r[perm[i]][perm[k]] = R[i][k];
  s.cov = r;
  error(3, s.perm.data(), s.cov);
  ThetaMatrix cv;
  unscaled_covariance(s, cv);
  // Normal matrix in parameter order: N = J^T J = R^T R over pivot positions.
  double N[4][4] = {};
  for (int i = 1; i <= 3; ++i)
    for (int k = 1; k <= 3; ++k) {
      double sum = 0;
      for (int j = 1; j <= 3; ++j) sum += R[j][i] * R[j][k];
      N[perm[i]][perm[k]] = sum;
    }
  for (int q = 1; q <= 3; ++q)
    for (int k = 1; k <= 3; ++k) {
      double sum = 0;
      for (int j = 1; j <= 3; ++j) sum += cv[q][j] * N[j][k];
      EXPECT_NEAR(sum, q == k ? 1.0 : 0.0, 1e-13) << q << "," << k;
      EXPECT_EQ(cv[q][k], cv[k][q]);
    }
}

}  // namespace
}  // namespace vornak
