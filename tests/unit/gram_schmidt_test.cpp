// The pivoted Gram-Schmidt solver: the step against independent least
// squares, the factor it leaves, its pivot order and its rank decisions.
#include "engine/gram_schmidt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "driver/state.h"
#include "engine/error.h"
#include "least_squares.h"
#include "test_support.h"

namespace vornak {
namespace {

constexpr double kUnset = -777.0;
using Columns = std::vector<std::vector<double>>;

// A solve of the columns cols (parameter q = 1..n is cols[q - 1]) against
// the right-hand side rhs.  cov row 0 and column 0 are preset to kUnset.
struct Solve {
  State s;
  double dp[21];
  ThetaMatrix cov;
  int perm[21];
  int rank;

  Solve(const Columns& cols, const std::vector<double>& rhs) {
    s.n = static_cast<int>(cols.size());
    s.tn = static_cast<int>(rhs.size());
    for (int q = 0; q <= s.n; ++q) s.sens[q].assign(s.tn + 1, kUnset);
    for (int e = 1; e <= s.tn; ++e) {
      s.sens[0][e] = rhs[e - 1];
      for (int q = 1; q <= s.n; ++q) s.sens[q][e] = cols[q - 1][e - 1];
    }
    cov.assign(20, kUnset);
    for (double& v : dp) v = kUnset;
    rank = gram_schmidt(s, s.n, s.tn, s.sens, dp, cov, perm);
  }
  // R(i, k) in pivot order.
  double R(int i, int k) const { return cov[perm[i]][perm[k]]; }
};

void expect_permutation(const Solve& g) {
  std::vector<int> seen(g.s.n + 1, 0);
  for (int i = 1; i <= g.s.n; ++i) {
    ASSERT_GE(g.perm[i], 1);
    ASSERT_LE(g.perm[i], g.s.n);
    ++seen[g.perm[i]];
  }
  for (int q = 1; q <= g.s.n; ++q) EXPECT_EQ(seen[q], 1) << "parameter " << q;
}

const Columns kGeneric = {{1.0, 0.5, -0.25, 2.0, 0.0, 1.5},
                          {0.3, -1.2, 0.8, 0.1, 2.2, -0.4},
                          {2.0, 1.0, 0.5, -1.0, 0.7, 0.9}};
const std::vector<double> kGenericRhs = {0.4, -0.3, 1.1, 0.25, -0.8, 0.6};

TEST(GramSchmidt, FullRankStepIsTheLeastSquaresSolution) {
  const Solve g(kGeneric, kGenericRhs);
  ASSERT_EQ(g.rank, 3);
  expect_permutation(g);
  const std::vector<long double> ref = test::solve(kGeneric, kGenericRhs);
  for (int q = 1; q <= 3; ++q)
    EXPECT_NEAR(g.dp[q], static_cast<double>(ref[q - 1]), 1e-13 * std::fabs(ref[q - 1]))
        << "dp" << q;
  // Row 0 is left with the part of the right-hand side not explained.
  for (int e = 1; e <= 6; ++e) {
    long double rest = kGenericRhs[e - 1];
    for (int q = 1; q <= 3; ++q) rest -= ref[q - 1] * kGeneric[q - 1][e - 1];
    EXPECT_NEAR(g.s.sens[0][e], static_cast<double>(rest), 1e-14) << "element " << e;
  }
}

TEST(GramSchmidt, FactorIsUpperTriangularInPivotOrderWithRtRTheNormalMatrix) {
  const Solve g(kGeneric, kGenericRhs);
  ASSERT_EQ(g.rank, 3);
  const test::Matrix ata = test::normal_matrix(kGeneric);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_GT(g.R(i, i), 0.0);
    for (int k = 1; k < i; ++k) EXPECT_EQ(g.R(i, k), 0.0) << "lower entry " << i << "," << k;
  }
  for (int i = 1; i <= 3; ++i)
    for (int k = 1; k <= 3; ++k) {
      long double rtr = 0;
      for (int l = 1; l <= 3; ++l) rtr += static_cast<long double>(g.R(l, i)) * g.R(l, k);
      const long double expected = ata[g.perm[i] - 1][g.perm[k] - 1];
      EXPECT_NEAR(static_cast<double>(rtr), static_cast<double>(expected), 1e-13)
          << "(R^T R)(" << i << "," << k << ")";
    }
  // Row 0 and column 0 of cov are not touched.
  for (int a = 0; a <= 20; ++a) {
    EXPECT_EQ(g.cov[0][a], kUnset);
    EXPECT_EQ(g.cov[a][0], kUnset);
  }
  // The longest column is taken first.
  EXPECT_EQ(g.perm[1], 1);  // squared lengths 7.5625, 7.18, 7.55
}

TEST(GramSchmidt, SingleParameterStepIsTheProjection) {
  const Solve g({{1.0, 2.0, -2.0}}, {3.0, 1.0, 1.0});
  ASSERT_EQ(g.rank, 1);
  EXPECT_EQ(g.perm[1], 1);
  EXPECT_DOUBLE_EQ(g.dp[1], 3.0 / 9);  // (r . s)/(s . s)
  EXPECT_DOUBLE_EQ(g.cov[1][1], 3.0);
}

TEST(GramSchmidt, PivotOrderFollowsTheLongestAndThenTheLargestRemainingPart) {
  // Squared lengths 1, 3, 2, 3 for parameters 1..4: the first pivot search
  // exchanges into position 1 at every position not shorter, ending with
  // (4, 1, 3, 2); the remaining relative lengths after column 4, 1, 5/9...
  // keep that order:
  //   after x4 = (1,1,1,0):  p1 (0,0,0,1) keeps 1, p3 (1,0,0,1) 5/6,
  //                          p2 (1,1,0,1) 5/9
  //   after x1 = (0,0,0,1):  p3 keeps 1/3, p2 2/9
  const Columns cols = {{0, 0, 0, 1}, {1, 1, 0, 1}, {1, 0, 0, 1}, {1, 1, 1, 0}};
  const Solve g(cols, {1, 2, 3, 4});
  ASSERT_EQ(g.rank, 4);
  EXPECT_EQ(g.perm[1], 4);
  EXPECT_EQ(g.perm[2], 1);
  EXPECT_EQ(g.perm[3], 3);
  EXPECT_EQ(g.perm[4], 2);
  // R by hand (positions 1..4 = parameters 4, 1, 3, 2).
  const double r3 = std::sqrt(3.0), r23 = std::sqrt(2.0 / 3);
  const double expected[5][5] = {{},
                                 {0, r3, 0, 1 / r3, 2 / r3},
                                 {0, 0, 1, 1, 1},
                                 {0, 0, 0, r23, (1.0 / 3) / r23},
                                 {0, 0, 0, 0, std::sqrt(0.5)}};
  for (int i = 1; i <= 4; ++i)
    for (int k = 1; k <= 4; ++k)
      EXPECT_NEAR(g.R(i, k), expected[i][k], 1e-15) << "R(" << i << "," << k << ")";
  const std::vector<long double> ref = test::solve(cols, {1, 2, 3, 4});
  for (int q = 1; q <= 4; ++q) EXPECT_NEAR(g.dp[q], static_cast<double>(ref[q - 1]), 1e-14);
}

TEST(GramSchmidt, EqualLengthsTakeTheLaterParameterFirst) {
  const Solve g({{2, 0, 0}, {0, 2, 0}, {0, 0, 1}}, {1, 1, 1});
  ASSERT_EQ(g.rank, 3);
  EXPECT_EQ(g.perm[1], 2);
}

TEST(GramSchmidt, ProportionalColumnsGiveRankOneWithTheLongerTaken) {
  const Solve g({{1, 2, 3}, {3, 6, 9}}, {1, 1, 1});
  ASSERT_EQ(g.rank, 1);
  EXPECT_EQ(g.perm[1], 2);
  EXPECT_EQ(g.dp[1], 0.0);
  EXPECT_DOUBLE_EQ(g.dp[2], 18.0 / 126);
  // The row of the parameter not taken is 0; its column holds its component
  // along the column taken: (c1 . c2)/|c2| = 42/sqrt(126).
  EXPECT_EQ(g.cov[1][1], 0.0);
  EXPECT_EQ(g.cov[1][2], 0.0);
  EXPECT_DOUBLE_EQ(g.cov[2][2], std::sqrt(126.0));
  EXPECT_DOUBLE_EQ(g.cov[2][1], 42 / std::sqrt(126.0));
}

// Column 1 = 4*e5.  Column 2 = (r4, r3, r2, r1)*2^-35 in elements 1..4 and
// A in element 5, built so that its squared length o is exactly 2 and its
// part orthogonal to column 1 has squared length exactly 2*T, T the double
// 0.000005: b/o is exactly T.  The integers and A come from
// tests/unit/reference/rank_threshold.py.
Columns threshold_columns(const long long (&r)[4]) {
  const double a = 1.4142100268347697;  // nearest double to sqrt(2 - 2T)
  std::vector<double> c2;
  for (long long v : r) c2.push_back(std::ldexp(static_cast<double>(v), -35));
  c2.push_back(a);
  return {{0, 0, 0, 0, 4}, c2};
}

TEST(GramSchmidt, RatioOfExactlyTheThresholdIsTaken) {
  const Columns cols = threshold_columns({527, 7418, 76830715, 76830706});
  // Construction check: o = 2 and the remaining part 2*T, exactly.
  long double o = 0, b = 0;
  for (double v : cols[1]) o += static_cast<long double>(v) * v;
  for (int e = 0; e < 4; ++e) b += static_cast<long double>(cols[1][e]) * cols[1][e];
  ASSERT_EQ(static_cast<double>(o), 2.0);
  ASSERT_EQ(static_cast<double>(b / 2), 0.000005);
  const Solve g(cols, {1, 1, 1, 1, 1});
  EXPECT_EQ(g.rank, 2);
  EXPECT_EQ(g.perm[1], 1);
  EXPECT_EQ(g.perm[2], 2);
  EXPECT_DOUBLE_EQ(g.cov[2][2], std::sqrt(2 * 0.000005));
}

TEST(GramSchmidt, RatioJustBelowTheThresholdIsNotTaken) {
  const Columns cols = threshold_columns({6564, 10504, 76835980, 76825440});
  long double b = 0;
  for (int e = 0; e < 4; ++e) b += static_cast<long double>(cols[1][e]) * cols[1][e];
  ASSERT_LT(static_cast<double>(b / 2), 0.000005);
  const Solve g(cols, {1, 1, 1, 1, 1});
  EXPECT_EQ(g.rank, 1);
  EXPECT_EQ(g.perm[1], 1);
  EXPECT_EQ(g.dp[2], 0.0);
  EXPECT_DOUBLE_EQ(g.dp[1], 0.25);
}

TEST(GramSchmidt, FewerResidualsThanParametersTakesAtMostThatMany) {
  const Columns cols = {{1.0, 2.0}, {3.0, 1.0}, {2.0, 2.5}, {-1.0, 0.5}};
  const Solve g(cols, {1.0, -1.0});
  EXPECT_EQ(g.rank, 2);
  expect_permutation(g);
  for (int i = 3; i <= 4; ++i) EXPECT_EQ(g.dp[g.perm[i]], 0.0);
  // Two independent columns explain the right-hand side completely.
  for (int e = 1; e <= 2; ++e) EXPECT_NEAR(g.s.sens[0][e], 0.0, 1e-14);
  // Rows of the parameters not taken are 0 over 1..n.
  for (int i = 3; i <= 4; ++i)
    for (int q = 1; q <= 4; ++q) EXPECT_EQ(g.cov[g.perm[i]][q], 0.0);
}

struct UnusableCase {
  const char* name;
  Columns cols;
  int rank;
  std::vector<int> taken;  // perm[1..rank]
};

class GramSchmidtUnusable : public testing::TestWithParam<UnusableCase> {};

// ctest lists a case by its name, not by a dump of its bytes.
std::ostream& operator<<(std::ostream& os, const UnusableCase& c) { return os << c.name; }

TEST_P(GramSchmidtUnusable, DecisionColumnOfZeroOrNotANumberLengthIsNeverTaken) {
  const UnusableCase& c = GetParam();
  const std::vector<double> rhs = {1.0, 2.0, -1.0};
  const Solve g(c.cols, rhs);
  ASSERT_EQ(g.rank, c.rank);
  expect_permutation(g);
  Columns taken_cols;
  for (int i = 1; i <= g.rank; ++i) {
    EXPECT_EQ(g.perm[i], c.taken[i - 1]) << "position " << i;
    taken_cols.push_back(c.cols[g.perm[i] - 1]);
  }
  std::vector<bool> taken(g.s.n + 1, false);
  for (int i = 1; i <= g.rank; ++i) taken[g.perm[i]] = true;
  const std::vector<long double> ref =
      taken_cols.empty() ? std::vector<long double>() : test::solve(taken_cols, rhs);
  for (int q = 1; q <= g.s.n; ++q) {
    if (!taken[q]) {
      EXPECT_EQ(g.dp[q], 0.0) << "dp" << q;
      for (int k = 1; k <= g.s.n; ++k) EXPECT_EQ(g.cov[q][k], 0.0) << q << "," << k;
    }
  }
  for (int i = 1; i <= g.rank; ++i)
    EXPECT_NEAR(g.dp[g.perm[i]], static_cast<double>(ref[i - 1]), 1e-13);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GramSchmidtUnusable,
    testing::Values(
        UnusableCase{"ZeroColumn", {{1, 2, 2}, {0, 0, 0}, {0.5, -1, 0.25}}, 2, {1, 3}},
        UnusableCase{"ZeroColumnFirst", {{0, 0, 0}, {1, 2, 2}}, 1, {2}},
        UnusableCase{"NotANumberColumn", {{1, 2, 2}, {NAN, 1, 1}, {0.5, -1, 0.25}}, 2, {1, 3}},
        UnusableCase{"NotANumberColumnLast", {{1, 2, 2}, {0.5, -1, 0.25}, {1, NAN, 0}}, 2, {1, 2}},
        UnusableCase{"NoUsableColumn", {{0, 0, 0}, {NAN, 0, 0}}, 0, {}}),
    [](const testing::TestParamInfo<UnusableCase>& info) { return std::string(info.param.name); });

TEST(GramSchmidt, NoUsableColumnLeavesAZeroStepAndAZeroFactor) {
  const Solve g({{0, 0}, {0, 0}, {0, 0}}, {1, 1});
  EXPECT_EQ(g.rank, 0);
  for (int q = 1; q <= 3; ++q) {
    EXPECT_EQ(g.dp[q], 0.0);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(g.cov[q][k], 0.0);
  }
  EXPECT_EQ(g.s.sens[0][1], 1.0) << "nothing is explained";
}

}  // namespace
}  // namespace vornak

namespace vornak {
namespace {

// More parameters than the dialog asks for: a fit's tables are sized from
// the problem.  26 columns over 40 residuals, each column a different mix of
// smooth functions of the residual index, with the right-hand side made from
// known parameters, so that the least-squares step is those parameters; the
// step and the variances after error() are checked against the normal
// equations solved independently.
TEST(GramSchmidtManyParameters, TwentySixColumnsGiveTheKnownStepAndVariances) {
  constexpr int kN = 26, kRows = 40;
  Problem pb;
  pb.n = kN;
  pb.tn = kRows;
  FitSettings set;
  set.lsm = 1;
  FitTables w;
  size_fit_tables(pb, set, w);
  ASSERT_GE(w.sens.size(), static_cast<std::size_t>(kN) + 1);
  ASSERT_GE(w.pcur.size(), static_cast<std::size_t>(kN) + 1);
  ASSERT_GE(w.cov.n(), kN);
  Columns cols(kN, std::vector<double>(kRows));
  std::vector<double> rhs(kRows, 0.0);
  for (int q = 1; q <= kN; ++q)
    for (int e = 1; e <= kRows; ++e) {
      const double v = std::cos(0.37 * q * e + 0.11 * q) + (q == e ? 2.0 : 0.0);
      cols[q - 1][e - 1] = v;
      w.sens[q][e] = v;
    }
  for (int e = 1; e <= kRows; ++e) {
    long double acc = 0;
    for (int q = 1; q <= kN; ++q) acc += static_cast<long double>(q) / 8 * cols[q - 1][e - 1];
    rhs[e - 1] = static_cast<double>(acc);
    w.sens[0][e] = rhs[e - 1];
  }
  const int rank =
      gram_schmidt(ExecPolicy(), kN, kRows, w.sens, w.dp.data(), w.cov, w.perm.data());
  ASSERT_EQ(rank, kN);
  std::vector<int> seen(kN + 1, 0);
  for (int i = 1; i <= kN; ++i) ++seen[w.perm[i]];
  for (int q = 1; q <= kN; ++q) EXPECT_EQ(seen[q], 1) << q;
  const std::vector<long double> x = test::solve(cols, rhs);
  for (int q = 1; q <= kN; ++q) {
    EXPECT_NEAR(w.dp[q], q / 8.0, 1e-11) << q;
    EXPECT_NEAR(w.dp[q], static_cast<double>(x[q - 1]), 1e-11) << q;
  }
  error(rank, w.perm.data(), w.cov);
  const test::Matrix inv = test::inverse(test::normal_matrix(cols));
  for (int q = 1; q <= kN; ++q) {
    const double want = static_cast<double>(inv[q - 1][q - 1]);
    EXPECT_NEAR(w.cov[q][q], want, 1e-11 * want) << q;
  }
}

}  // namespace
}  // namespace vornak
