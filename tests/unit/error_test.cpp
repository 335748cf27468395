// Parameter statistics: the inverse of the triangular factor, the unscaled
// variances and trace, by hand and against an independent inverse.
#include "engine/error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "driver/state.h"
#include "engine/gram_schmidt.h"
#include "least_squares.h"
#include "test_support.h"

namespace vornak {
namespace {

// A triangular factor stored by parameter number: R(i,k) sits at cov[perm[i]][perm[k]], with
// 1-based indices. Entries a test leaves unset count as zero, so the tests can check that error
// does not write them.
struct Factor {
  ThetaMatrix cov = ThetaMatrix(3);
  int perm[4] = {};
};

// With rank 1, R^-1 is 1/4, so the variance of parameter 2 is 1/16. trace is the reciprocal of the
// diagonal's sum, which gives 16 back.
TEST(Error, SingleParameterGivesTheReciprocalSquaredLength) {
  Factor f;
  f.perm[1] = 2;
  f.perm[2] = 3;
  f.perm[3] = 1;
  f.cov[2][2] = 4;    // R(1,1)
  f.cov[2][3] = 1.5;  // R(1,2), column of a parameter not taken
  error(1, f.perm, f.cov);
  EXPECT_EQ(f.cov[2][2], 1.0 / 16);
  EXPECT_EQ(f.cov[2][3], 1.5);
  EXPECT_EQ(f.cov[1][1], 0.0);
  EXPECT_EQ(f.cov[3][3], 0.0);
  EXPECT_EQ(trace(3, f.cov), 16.0);
}

TEST(Error, TwoParametersByTheClosedForm) {
  // perm (3, 1, 2), rank 2: R(1,1) = a = 2, R(1,2) = b = 3, R(2,2) = c = 4;
  // R(1,3) and R(2,3) belong to the column not taken and stay.
  Factor f;
  f.perm[1] = 3;
  f.perm[2] = 1;
  f.perm[3] = 2;
  f.cov[3][3] = 2;
  f.cov[3][1] = 3;
  f.cov[1][1] = 4;
  f.cov[3][2] = 5;
  f.cov[1][2] = 7;
  error(2, f.perm, f.cov);
  // Above the diagonal error leaves R^-1 itself, not the covariance, whose entry here would be
  // -b/(a c^2) = -3/32.
  EXPECT_EQ(f.cov[3][1], -3.0 / 8);                   // -b/(a c)
  EXPECT_EQ(f.cov[3][3], 1.0 / 4 + 9.0 / (4 * 16));   // 1/a^2 + b^2/(a^2 c^2)
  EXPECT_EQ(f.cov[1][1], 1.0 / 16);                   // 1/c^2
  EXPECT_EQ(f.cov[3][2], 5.0);
  EXPECT_EQ(f.cov[1][2], 7.0);
  EXPECT_EQ(f.cov[2][2], 0.0);
  EXPECT_EQ(f.cov[1][3], 0.0);
  // The diagonal sums to 25/64 + 4/64 = 29/64; the untaken parameter 2 adds zero.
  EXPECT_DOUBLE_EQ(trace(3, f.cov), 64.0 / 29);
}

TEST(Error, ThreeParametersInverseAboveAndVariancesOnTheDiagonal) {
  // R = [[2, 1, 3], [0, 4, 2], [0, 0, 8]]: R^-1 = [[1/2, -1/8, -5/32],
  // [0, 1/4, -1/16], [0, 0, 1/8]]; diag(R^-1 R^-T) = (297/1024, 17/256, 1/64).
  Factor f;
  for (int i = 1; i <= 3; ++i) f.perm[i] = i;
  const double r[4][4] = {{}, {0, 2, 1, 3}, {0, 0, 4, 2}, {0, 0, 0, 8}};
  for (int i = 1; i <= 3; ++i)
    for (int k = 1; k <= 3; ++k) f.cov[i][k] = r[i][k];
  error(3, f.perm, f.cov);
  EXPECT_EQ(f.cov[1][2], -1.0 / 8);
  EXPECT_EQ(f.cov[1][3], -5.0 / 32);
  EXPECT_EQ(f.cov[2][3], -1.0 / 16);
  // A variance is the sum of squares along a row of R^-1: 1/4 + 1/64 + 25/1024 = 297/1024. Sums of
  // powers of two are exact, so equality can be tested.
  EXPECT_EQ(f.cov[1][1], 297.0 / 1024);
  EXPECT_EQ(f.cov[2][2], 17.0 / 256);
  EXPECT_EQ(f.cov[3][3], 1.0 / 64);
  EXPECT_EQ(f.cov[2][1], 0.0);
  EXPECT_DOUBLE_EQ(trace(3, f.cov), 1 / (297.0 / 1024 + 17.0 / 256 + 1.0 / 64));
}

// gram_schmidt then error on the columns; returns the diagonal and rank.
std::vector<double> variances(const std::vector<std::vector<double>>& cols, int* rank,
                              int* perm_out = nullptr) {
  State s;
  s.model = &test::unit_model();
  s.n = static_cast<int>(cols.size());
  s.tn = static_cast<int>(cols[0].size());
  // The outer vectors are 0-based while parameters and points count from 1, so slot 0 stays
  // unused.
  for (int q = 0; q <= s.n; ++q) s.sens[q].assign(s.tn + 1, 0.0);
  for (int q = 1; q <= s.n; ++q)
    for (int e = 1; e <= s.tn; ++e) s.sens[q][e] = cols[q - 1][e - 1];
  std::vector<double> dp(s.n + 1);
  ThetaMatrix cov(s.n);
  std::vector<int> perm(s.n + 1);
  *rank = gram_schmidt(s, s.n, s.tn, s.sens, dp.data(), cov, perm.data());
  // error works in place on the factor and needs the rank and pivot order that gram_schmidt has
  // just set.
  error(*rank, perm.data(), cov);
  // The caller's array needs n + 1 slots; slot 0 is not written.
  if (perm_out != nullptr)
    for (int i = 1; i <= s.n; ++i) perm_out[i] = perm[i];
  std::vector<double> diag(s.n + 1, 0.0);
  for (int q = 1; q <= s.n; ++q) diag[q] = cov[q][q];
  return diag;
}

TEST(Error, DiagonalIsThatOfTheInverseNormalMatrix) {
  const std::vector<std::vector<double>> cols = {{1.0, 0.5, -0.25, 2.0, 0.0, 1.5},
                                                 {0.3, -1.2, 0.8, 0.1, 2.2, -0.4},
                                                 {2.0, 1.0, 0.5, -1.0, 0.7, 0.9}};
  int rank = 0;
  const std::vector<double> diag = variances(cols, &rank);
  ASSERT_EQ(rank, 3);
  // inv counts from 0 and diag from 1, hence the shift below. The tolerance is relative to each
  // variance.
  const test::Matrix inv = test::inverse(test::normal_matrix(cols));
  for (int q = 1; q <= 3; ++q)
    EXPECT_NEAR(diag[q], static_cast<double>(inv[q - 1][q - 1]), 1e-13 * inv[q - 1][q - 1])
        << "parameter " << q;
}

TEST(Error, RankDeficientProblemGivesTheInverseOfTheTakenColumnsAndZeroElsewhere) {
  // Column 3 = 2 * column 1: parameters 3 and 2 are taken, 1 is not.
  const std::vector<std::vector<double>> cols = {
      {1.0, -1.0, 0.5, 2.0}, {0.5, 1.5, -1.0, 0.25}, {2.0, -2.0, 1.0, 4.0}};
  int rank = 0, perm[21];
  const std::vector<double> diag = variances(cols, &rank, perm);
  ASSERT_EQ(rank, 2);
  // Column 3 has the largest squared length, 25 against 6.25 and 3.5625. With it taken, nothing is
  // left of column 1, so column 2 follows.
  EXPECT_EQ(perm[1], 3);
  EXPECT_EQ(perm[2], 2);
  EXPECT_EQ(diag[1], 0.0);
  // The columns go in by pivot order, so inv[0][0] belongs to parameter 3 and inv[1][1] to
  // parameter 2.
  const test::Matrix inv = test::inverse(test::normal_matrix({cols[2], cols[1]}));
  EXPECT_NEAR(diag[3], static_cast<double>(inv[0][0]), 1e-13 * inv[0][0]);
  EXPECT_NEAR(diag[2], static_cast<double>(inv[1][1]), 1e-13 * inv[1][1]);
}

}  // namespace
}  // namespace vornak
