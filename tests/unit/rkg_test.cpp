// rkg on the linear test model: the Gill step against its exact result on a
// linear equation, the time and condition parameters the model sees, and the
// sampling of the state at the data points' step counts.
#include "engine/rkg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "driver/estimate.h"
#include "driver/state.h"
#include "linear_model.h"

namespace vornak {
namespace {

constexpr double kUnset = -777.0;  // calc entries that must not be written

struct Condition {
  double t0;
  double dt;
  long long nn;
  double c1;
  double x0[5];  // x0[1..4]
};

// A state for the linear model with the given conditions and nt data points
// (stepat[1..nt] to be set by the test; stepat[nt + 1] stays 0).
State linear_state(const std::vector<Condition>& conds, int nt, double p1, bool derive_x4) {
  State s;
  s.model = &test::linear_model();
  s.m = 4;
  s.n = 1;
  s.ncp = 1;
  s.nc = static_cast<int>(conds.size());
  s.nt = nt;
  s.p[1] = p1;
  for (int k = 1; k <= s.nc; ++k) {
    const Condition& c = conds[k - 1];
    s.t0[k] = c.t0;
    s.dt[k] = c.dt;
    s.nn[k] = c.nn;
    s.zc[k][1] = c.c1;
    for (int a = 1; a <= 4; ++a) s.x0[k][a] = c.x0[a];
    if (derive_x4) s.x0[k][4] = 99999;
  }
  s.fnt = derive_x4 ? 1 : 0;
  alloc_sampling(s);
  for (int a = 1; a <= s.m; ++a)
    for (double& v : s.calc[a]) v = kUnset;
  test::function2_calls = 0;
  return s;
}

// x1 after j steps of length h: x1(0) * R(p1*h)^j, R the fourth-order
// Taylor polynomial of exp(-z).
long double decay(long double x10, long double p1, long double h, int j) {
  const long double z = p1 * h;
  const long double r = 1 - z + z * z / 2 - z * z * z / 6 + z * z * z * z / 24;
  return x10 * std::pow(r, static_cast<long double>(j));
}

// Checks that data point K holds the state of condition `c` after j steps.
void expect_state_after(const State& s, int K, const Condition& c, int j, bool derived) {
  SCOPED_TRACE(testing::Message() << "data point " << K << ", " << j << " steps");
  const long double h = c.dt;
  const long double x1 = decay(c.x0[1], s.p[1], h, j);
  EXPECT_NEAR(s.calc[1][K], static_cast<double>(x1), 1e-15 * (1 + j));
  // Each step adds h * (time at its start): j*h*t0 + h^2 * j(j-1)/2.
  const long double x2 = c.x0[2] + j * h * c.t0 + h * h * j * (j - 1) / 2;
  EXPECT_NEAR(s.calc[2][K], static_cast<double>(x2), 1e-14 * (1 + std::fabs(x2)));
  EXPECT_NEAR(s.calc[3][K], c.x0[3] + c.c1 * j * c.dt, 1e-14);
  EXPECT_DOUBLE_EQ(s.calc[4][K], derived ? 2 * c.x0[1] + c.c1 : c.x0[4]);
}

TEST(RkgGill, OneConditionMatchesTheExactStepResult) {
  const Condition c{0.25, 0.125, 16, 0.5, {0, 2.0, 1.0, -1.0, 3.0}};
  State s = linear_state({c}, 4, 1.5, false);
  s.stepat[1] = 0;
  s.stepat[2] = 1;
  s.stepat[3] = 5;
  s.stepat[4] = 15;
  rkg(s, s.calc, s.stepat);
  expect_state_after(s, 1, c, 0, false);
  expect_state_after(s, 2, c, 1, false);
  expect_state_after(s, 3, c, 5, false);
  expect_state_after(s, 4, c, 15, false);
  EXPECT_EQ(test::function2_calls, 0) << "function2 runs only when fnt is 1";
}

TEST(RkgGill, ModelSeesStartOfStepTimeAndTimeIsRecomputedFromTheStepCount) {
  // dt = 0.1 has no exact double: accumulating t by repeated addition would
  // drift from t0 + l*dt.  After the call t is that of the last step.
  const Condition c{1.0, 0.1, 30, 0.0, {0, 1.0, 0.0, 0.0, 0.0}};
  State s = linear_state({c}, 1, 0.0, false);
  s.stepat[1] = 29;
  IntegrationPlan plan;
  make_plan(s, s.stepat, plan);
  Workspace w;
  prepare_workspace(plan, s.p.data(), w);
  rkg_conditions(plan, w, s.calc, 1, s.nc, 0, 1);
  EXPECT_EQ(w.t, static_cast<double>(1.0L + 30.0L * static_cast<long double>(0.1)));
  // x2 after 29 steps: sum over l = 0..28 of dt*(t0 + l*dt).
  long double x2 = 0;
  for (int l = 0; l < 29; ++l) x2 += static_cast<long double>(0.1) * (1.0L + l * 0.1L);
  EXPECT_NEAR(s.calc[2][1], static_cast<double>(x2), 1e-13);
}

TEST(RkgSampling, StepCountZeroSamplesTheInitialStateAfterFunction2) {
  const Condition c{0.0, 0.125, 8, 0.75, {0, 1.0, 0.5, 0.25, 0.0}};
  State s = linear_state({c}, 1, 1.0, true);
  s.stepat[1] = 0;
  rkg(s, s.calc, s.stepat);
  expect_state_after(s, 1, c, 0, true);
  EXPECT_EQ(s.calc[1][1], 1.0);
  EXPECT_EQ(s.calc[4][1], 2.75) << "the derived x4, not the typed 99999";
  EXPECT_EQ(test::function2_calls, 1);
}

TEST(RkgSampling, StepCountsRunOnThroughConditionsAndAnEmptyConditionAddsNothing) {
  // Condition 2 has no steps (nn 0), condition 3 a negative count: neither
  // advances the counter, but function2 runs for each.  N(4) = 4.
  const Condition c1{0.0, 0.125, 4, 1.0, {0, 1.0, 0.0, 0.0, 0.0}};
  const Condition c2{0.0, 0.5, 0, 2.0, {0, 5.0, 0.0, 0.0, 0.0}};
  const Condition c3{3.0, 0.5, -3, 3.0, {0, 6.0, 0.0, 0.0, 0.0}};
  const Condition c4{5.0, 0.25, 6, -1.0, {0, 3.0, 1.0, 2.0, 0.0}};
  State s = linear_state({c1, c2, c3, c4}, 3, 0.5, true);
  s.stepat[1] = 2;      // condition 1 after 2 steps
  s.stepat[2] = 4;      // condition 4, initial state
  s.stepat[3] = 4 + 3;  // condition 4 after 3 steps
  rkg(s, s.calc, s.stepat);
  EXPECT_EQ(test::function2_calls, 4);
  expect_state_after(s, 1, c1, 2, true);
  expect_state_after(s, 2, c4, 0, true);
  expect_state_after(s, 3, c4, 3, true);
}

TEST(RkgSampling, InitialStateOfALaterConditionAtItsFirstStepCount) {
  const Condition c1{0.0, 0.125, 5, 1.0, {0, 1.0, 0.0, 0.0, 0.0}};
  const Condition c2{2.0, 0.25, 4, 0.5, {0, 4.0, 1.0, 1.0, 9.0}};
  State s = linear_state({c1, c2}, 1, 2.0, false);
  s.stepat[1] = 5;  // N(2) = nn[1]
  rkg(s, s.calc, s.stepat);
  expect_state_after(s, 1, c2, 0, false);
  EXPECT_EQ(s.calc[4][1], 9.0);
}

TEST(RkgSampling, StateAfterTheLastStepIsNeverSampled) {
  const Condition c{0.0, 0.125, 4, 1.0, {0, 1.0, 0.0, 0.0, 0.0}};
  State s = linear_state({c}, 2, 1.0, false);
  s.stepat[1] = 3;  // the last state that is sampled: after nn - 1 steps
  s.stepat[2] = 4;  // after the last step: never
  rkg(s, s.calc, s.stepat);
  expect_state_after(s, 1, c, 3, false);
  for (int a = 1; a <= 4; ++a) EXPECT_EQ(s.calc[a][2], kUnset) << "x" << a;
}

TEST(RkgSampling, EndEntryIsNeverMatched) {
  // Once point 1 is sampled at step 0 the sample index rests on the end
  // entry stepat[2] = 0; the spare calc element is never written.
  {
    const Condition c{0.0, 0.125, 6, 1.0, {0, 1.0, 0.0, 0.0, 0.0}};
    State s = linear_state({c}, 1, 1.0, false);
    s.stepat[1] = 0;
    rkg(s, s.calc, s.stepat);
    expect_state_after(s, 1, c, 0, false);
    for (int a = 1; a <= 4; ++a) EXPECT_EQ(s.calc[a][2], kUnset) << "x" << a;
  }
  // Without data points (nt = 0) the first entry is already the end entry,
  // and it is 0 like the counter before the first step.
  {
    const Condition c{0.0, 0.125, 6, 1.0, {0, 1.0, 0.0, 0.0, 0.0}};
    State s = linear_state({c}, 0, 1.0, false);
    ASSERT_EQ(s.stepat.size(), 2u);
    rkg(s, s.calc, s.stepat);
    for (int a = 1; a <= 4; ++a) {
      EXPECT_EQ(s.calc[a][0], kUnset);
      EXPECT_EQ(s.calc[a][1], kUnset) << "x" << a;
    }
  }
}

TEST(RkgSampling, DataTimeCountsFromTheConditionsInitialTime) {
  // t0 = 5, dt = 0.5: a data time of 1 is sampled after 1/0.5 = 2 steps, at
  // model time 6 (x2 = 0.5*5 + 0.5*5.5).
  const Condition c{5.0, 0.5, 10, 1.0, {0, 1.0, 0.0, 0.0, 0.0}};
  State s = linear_state({c}, 1, 1.0, false);
  s.pnt[1] = 1;
  s.nx = 1;
  alloc_observed(s);
  s.obs[0][1] = 1.0;
  ASSERT_FALSE(derive_schedule(s));
  EXPECT_EQ(s.stepat[1], 2);
  rkg(s, s.calc, s.stepat);
  EXPECT_DOUBLE_EQ(s.calc[2][1], 5.25);
  EXPECT_DOUBLE_EQ(s.calc[3][1], 1.0);
}

}  // namespace
}  // namespace vornak
