// The integration check at dt and dt/2: its figures on a small exchange
// problem, that the state comes back unchanged, and that a failing square
// root in the model's derived initial values makes the check "not made"
// without a word on the console.
#include "report/intcheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/matherr.h"
#include "driver/state.h"
#include "engine/rkg.h"
#include "engine/sum.h"
#include "test_support.h"

namespace vornak {
namespace {

// One condition of the exchange model, x3 and x4 derived (99999), x1 and x3
// observed at t = 0.5, 1, 1.5 with weight 2; dt as given, tf = 2.
State problem(double dt, double p2) {
  State s = test::one_condition(
      // m, n, lsm, wg1, observed, points, tf, dt, x0
      {6, 3, 1, 3, {1, 3}, 3, 2, dt, {0, 0.2, 0.1, 99999, 99999, 1.0, 0.3}});
  s.fnt = 1;
  const double p[] = {0, 0.3, p2, 1.5};
  for (int q = 1; q <= 3; ++q) s.pcur[q] = p[q];
  long long prefix = 0;
  for (int K = 1; K <= 3; ++K) {
    s.obs[0][K] = 0.5 * K;
    s.obs[1][K] = 0.15;
    s.obs[2][K] = 0.6;
    s.wt[1][K] = 2;
    s.wt[2][K] = 2;
    s.stepat[K] = truncate_steps(s.obs[0][K] / static_cast<long double>(dt)) + prefix;
  }
  for (int a = 1; a <= 6; ++a)
    for (int K = 1; K <= 4; ++K) s.calc[a][K] = -1;  // what the dialog would show
  return s;
}

// The values of the model at the data points, integrated on a state of
// its own with the given interval.
Table integrate(double dt, double p2) {
  State s = problem(dt, p2);
  for (int q = 1; q <= 3; ++q) s.p[q] = s.pcur[q];
  rkg(s, s.calc, s.stepat);
  return s.calc;
}

void expect_same_state(const State& a, const State& b) {
  EXPECT_EQ(a.calc, b.calc);
  EXPECT_EQ(a.obs, b.obs);
  EXPECT_EQ(a.wt, b.wt);
  EXPECT_EQ(a.sens, b.sens);
  EXPECT_EQ(a.stepat, b.stepat);
  EXPECT_EQ(a.p, b.p);
  EXPECT_EQ(std::memcmp(a.dt, b.dt, sizeof a.dt), 0);
  EXPECT_EQ(std::memcmp(a.nn, b.nn, sizeof a.nn), 0);
}

TEST(IntegrationCheck, ComparesTheIntervalWithItsHalf) {
  const double dt = 0.25, ss = 0.08;
  State s = problem(dt, 0.4);
  const State before = s;
  IntegrationCheck check;
  const std::string printed = test::stdout_of([&] { check = check_integration(s, s, s.pcur.data(), ss); });
  EXPECT_EQ(printed, "");
  expect_same_state(s, before);
  ASSERT_TRUE(check.made);

  const Table coarse = integrate(dt, 0.4), fine = integrate(dt / 2, 0.4);
  double largest = 0;
  for (int i = 1; i <= 2; ++i) {
    for (int K = 1; K <= 3; ++K) {
      const int a = s.obx[i];
      EXPECT_EQ(check.calc[a][K], coarse[a][K]);
      const double r = (s.obs[i][K] - coarse[a][K]) * 2;
      EXPECT_DOUBLE_EQ(check.residual[(i - 1) * 3 + K], r);
      largest = std::fmax(largest, std::fabs(coarse[a][K] - fine[a][K]) * 2);
    }
  }
  EXPECT_GT(largest, 0);
  EXPECT_DOUBLE_EQ(check.max_change, largest);
  EXPECT_DOUBLE_EQ(check.relative, largest / std::sqrt(ss / s.tn));
  EXPECT_EQ(check.fine_enough, check.relative < 0.1);
  EXPECT_EQ(check.condition, 1);
  // x3, x4 derived from the totals: x + 2 p x^2 = total.
  EXPECT_DOUBLE_EQ(check.initial_x[1][3] + 2 * 0.4 * check.initial_x[1][3] * check.initial_x[1][3],
                   1.0);
}

TEST(IntegrationCheck, SmallSumOfSquaresMeansNotFineEnough) {
  State s = problem(0.25, 0.4);
  EXPECT_FALSE(check_integration(s, s, s.pcur.data(), 1e-30).fine_enough);
  EXPECT_TRUE(check_integration(s, s, s.pcur.data(), 1e6).fine_enough);
}

TEST(IntegrationCheck, ATrapMakesItNotMadeAndPrintsNothing) {
  // 1 + 8 p2 x5 < 0: function2's square root fails at the start.
  State s = problem(0.25, -1);
  const State before = s;
  IntegrationCheck check;
  const std::string printed = test::stdout_of([&] { check = check_integration(s, s, s.pcur.data(), 0.08); });
  EXPECT_EQ(printed, "");
  EXPECT_FALSE(check.made);
  EXPECT_FALSE(check.base_made);
  expect_same_state(s, before);
  // Outside the check the trap reports as always.
  const std::string report = test::stdout_of([&] {
    EXPECT_THROW(guarded_sqrt(-1), MathError);
  });
  EXPECT_NE(report.find("Mathematical error. Break."), std::string::npos);
}

}  // namespace
}  // namespace vornak
