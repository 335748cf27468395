// Weighted residuals: their layout over the residual index and the sum of
// squares.
#include "engine/sum.h"

#include <gtest/gtest.h>

#include <cmath>

#include "driver/state.h"
#include "test_support.h"

namespace vornak {
namespace {

constexpr double kUnset = -777.0;

// nx = 2 observed columns measuring x3 and x1, nt = 3 data points; the
// rows of sens are as long as under Marquardt (tn + n + 1, n = 2).
State residual_state() {
  State s;
  s.model = &test::unit_model();
  s.m = 3;
  s.n = 2;
  s.nx = 2;
  s.nt = 3;
  s.obx[1] = 3;
  s.obx[2] = 1;
  s.lsm = 2;
  alloc_observed(s);
  alloc_design(s);
  alloc_sampling(s);
  for (double& v : s.sens[0]) v = kUnset;
  const double obs1[] = {0, 1.0, 2.0, 3.0}, obs2[] = {0, 0.5, 0.25, -1.0};
  const double calc3[] = {0, 0.5, 2.5, 3.0}, calc1[] = {0, 1.0, 0.0, -0.5};
  const double wt1[] = {0, 2, 1, 4}, wt2[] = {0, 1, 0, 0.5};
  for (int j = 1; j <= 3; ++j) {
    s.obs[1][j] = obs1[j];
    s.obs[2][j] = obs2[j];
    s.calc[3][j] = calc3[j];
    s.calc[1][j] = calc1[j];
    s.calc[2][j] = 100;  // not observed
    s.wt[1][j] = wt1[j];
    s.wt[2][j] = wt2[j];
  }
  return s;
}

TEST(Sum, ResidualsAreObservedColumnMajorAndWeighted) {
  State s = residual_state();
  ASSERT_EQ(s.tn, 6);
  const double ss = sum(s, s.obs, s.sens, s.calc, s.wt);
  // e = (i - 1)*nt + j:  (obs - calc) * wt
  EXPECT_EQ(s.sens[0][1], 1.0);    // (1 - 0.5)*2
  EXPECT_EQ(s.sens[0][2], -0.5);   // (2 - 2.5)*1
  EXPECT_EQ(s.sens[0][3], 0.0);    // (3 - 3)*4
  EXPECT_EQ(s.sens[0][4], -0.5);   // column 2 at point 1: (0.5 - 1)*1
  EXPECT_EQ(s.sens[0][5], 0.0);    // weight 0: (0.25 - 0)*0
  EXPECT_EQ(s.sens[0][6], -0.25);  // (-1 + 0.5)*0.5
  EXPECT_EQ(ss, 1.5625);
  EXPECT_EQ(s.sens[0][0], kUnset);
  for (int e = 7; e <= 8; ++e) EXPECT_EQ(s.sens[0][e], kUnset) << "element " << e;
}

TEST(Sum, ZeroWeightRemovesAnyDeviation) {
  State s = residual_state();
  s.calc[1][2] = 1e300;
  const double ss = sum(s, s.obs, s.sens, s.calc, s.wt);
  EXPECT_EQ(s.sens[0][5], 0.0);
  EXPECT_EQ(ss, 1.5625);
}

TEST(Sum, NotANumberFlowsIntoTheSum) {
  State s = residual_state();
  s.calc[3][1] = NAN;
  EXPECT_TRUE(std::isnan(sum(s, s.obs, s.sens, s.calc, s.wt)));
}

}  // namespace
}  // namespace vornak
