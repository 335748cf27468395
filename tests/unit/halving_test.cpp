// The halving search on a fast exchange of the binding model, where the
// fixed step's stability decides: x1 <-> x2 with k1 x4 = 1000 per second
// (x4 in large excess) is close to the linear decay x' = -1000 x, and the
// Gill step multiplies such a decay by R(z) = 1 + z + z^2/2 + z^3/6 + z^4/24,
// z = -1000 dt, which grows without bound for z < -2.785.
#include "engine/halving.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "driver/state.h"
#include "engine/rkg.h"
#include "engine/sum.h"
#include "test_support.h"

namespace vornak {
namespace {

// One condition from 0 to 5, x1 = 0.01 and x4 = 1, x1 and x5 observed at
// t = 1 .. 4 (weight 1); p = (1000, 0, 0, 0, 1, 0): x5 = x2.
State problem(double dt) {
  State s = test::one_condition(
      // m, n, lsm, wg1, observed, points, tf, dt, x0
      {5, 6, 2, 1, {1, 5}, 4, 5, dt, {0, 0.01, 0, 0, 1, 0}});
  const double p[] = {0, 1000, 0, 0, 0, 1, 0};
  for (int q = 1; q <= 6; ++q) s.pcur[q] = s.p[q] = p[q];
  for (int K = 1; K <= 4; ++K) {
    s.obs[0][K] = K;
    s.obs[1][K] = 0;
    s.obs[2][K] = 0.01;
    s.wt[1][K] = 1;
    s.wt[2][K] = 1;
    s.stepat[K] = truncate_steps(K / static_cast<long double>(dt));
  }
  return s;
}

// Whether the values at the data points are finite, integrated directly
// at the interval dt.
bool finite_at(double dt) {
  State s = problem(dt);
  rkg(s, s.calc, s.stepat);
  for (int a = 1; a <= 5; ++a)
    for (int K = 1; K <= 4; ++K)
      if (!std::isfinite(s.calc[a][K])) return false;
  return true;
}

TEST(Halving, FindsTheFewestHalvingsThatKeepTheIntegrationFinite) {
  // z = -10 at 0.01, -5 at 0.005: both unstable; -2.5 at 0.0025: stable.
  EXPECT_FALSE(finite_at(0.01));
  EXPECT_FALSE(finite_at(0.005));
  EXPECT_TRUE(finite_at(0.0025));
  const State s = problem(0.01);
  EXPECT_EQ(halvings_finite(s, s.pcur.data(), 1), 2);
  EXPECT_EQ(finer_interval(s, 2), "0.0025 (1/4 of the one given)");
  EXPECT_EQ(finer_interval(s, 2, 1), "0.0025 (1/4 of the one given)");
}

// The same exchange with k1 = 10 over 0..1, observed at t = 0.2 .. 0.8 at
// the exact solution x1 = 0.01 exp(-10 t), x5 = x2 = 0.01 - x1, each plus
// 0.001: the RMS residual of an accurate integration is about 0.001.
State slow_problem(double dt) {
  State s = problem(dt);
  s.tf[1] = 1;
  s.nn[1] = truncate_steps(1 / static_cast<long double>(dt));
  s.pcur[1] = s.p[1] = 10;
  for (int K = 1; K <= 4; ++K) {
    const double t = 0.2 * K;
    s.obs[0][K] = t;
    s.obs[1][K] = 0.01 * std::exp(-10 * t) + 0.001;
    s.obs[2][K] = 0.01 - 0.01 * std::exp(-10 * t) + 0.001;
    s.stepat[K] = truncate_steps(t / static_cast<long double>(dt));
  }
  return s;
}

TEST(Halving, FineEnoughFromTheFewestHalvingsAtWhichTwoLevelsAgree) {
  // At 0.2, z = -2: stable, but R(-2) = 1/3 against exp(-2) = 0.135.
  const double tol = 1e-7;
  const State s = slow_problem(0.2);
  const StepCompare coarse = compare_halved(s, s.pcur.data(), NAN);
  ASSERT_TRUE(coarse.made);
  EXPECT_GT(coarse.relative, kFineEnough);
  EXPECT_FALSE(fine_enough(coarse, coarse.ss, tol));
  const int j = halvings_fine(s, s.pcur.data(), tol);
  ASSERT_GE(j, 1);
  for (int level : {j - 1, j}) {
    const State at = slow_problem(0.2 / (1 << level));
    const StepCompare c = compare_halved(at, at.pcur.data(), NAN);
    EXPECT_EQ(fine_enough(c, c.ss, tol), level == j)
        << "level " << level << ": ss " << c.ss << ", " << c.ss_half << ", relative " << c.relative;
  }
}

TEST(Halving, KnownObservedColumnsGiveTheSameComparison) {
  const State s = problem(0.0025);
  State run = problem(0.0025);
  rkg(run, run.calc, run.stepat);
  Table observed(kTableRows);
  for (int i = 1; i <= s.nx; ++i) observed[i] = run.calc[s.obx[i]];
  const StepCompare a = compare_halved(s, s.pcur.data(), 1e-6);
  const StepCompare b = compare_halved(s, s.pcur.data(), 1e-6, &observed);
  EXPECT_EQ(a.ss, b.ss);
  EXPECT_EQ(a.ss_half, b.ss_half);
  EXPECT_EQ(a.max_change, b.max_change);
  EXPECT_EQ(a.relative, b.relative);
  EXPECT_EQ(a.condition, b.condition);
}

}  // namespace
}  // namespace vornak
