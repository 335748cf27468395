// Finite-difference sensitivities on the binding model, against analytic
// derivatives and the exact backward difference of the Gill step.
#include "engine/jacobian.h"

#include <gtest/gtest.h>

#include <cmath>

#include "driver/state.h"
#include "engine/rkg.h"
#include "test_support.h"

namespace vornak {
namespace {

constexpr double kUnset = -777.0;
constexpr double kDt = 1.0 / 64;
constexpr int kSteps[4] = {0, 32, 64, 96};  // t = 0.5, 1, 1.5

// Binding model with x3 = x4 = 0 and no forward steps (p1 = p3 = 0): only
// the reverse rate of step 1 acts, x2(t) = x2(0)*exp(-p2*t), and
// x5 = x5(0) + p5*(x2 - x2(0)).  Observed columns x2 and x5.
State simple_state(double p2, int lsm) {
  State s;
  s.model = &test::unit_model();
  s.m = 5;
  s.n = 6;
  s.nc = 1;
  s.nx = 2;
  s.nt = 3;
  s.lsm = lsm;
  s.obx[1] = 2;
  s.obx[2] = 5;
  s.d = 1e-6;
  const double p[7] = {0, 0.0, p2, 0.0, 0.4, 0.0, -1.3};
  for (int i = 1; i <= 6; ++i) s.p[i] = p[i];
  const double x0[6] = {0, 1.0, 2.0, 0.0, 0.0, 0.5};
  for (int a = 1; a <= 5; ++a) s.x0[1][a] = x0[a];
  s.dt[1] = kDt;
  s.nn[1] = 100;
  alloc_observed(s);
  alloc_design(s);
  alloc_sampling(s);
  for (int K = 1; K <= 3; ++K) s.stepat[K] = kSteps[K];
  const double wt1[] = {0, 1, 2, 0}, wt2[] = {0, 1, 1, 0.5};
  for (int j = 1; j <= 3; ++j) {
    s.wt[1][j] = wt1[j];
    s.wt[2][j] = wt2[j];
  }
  for (int q = 0; q <= s.n; ++q) {
    for (double& v : s.sens[q]) v = kUnset;
    if (lsm == 2)
      for (double& v : s.sens_keep[q]) v = kUnset;
  }
  return s;
}

// Gill step on dx/dt = -p*x multiplies x by R(p*h) (fourth-order Taylor
// polynomial of exp(-p*h)).
long double gill_decay(long double p, int steps) {
  const long double z = p * kDt;
  return std::pow(1 - z + z * z / 2 - z * z * z / 6 + z * z * z * z / 24,
                  static_cast<long double>(steps));
}

void run_jacobian(State& s, double (&pbase)[21]) {
  for (int q = 1; q <= s.n; ++q) pbase[q] = s.p[q];
  rkg(s, s.calc, s.stepat);
  jacobian(s, s.stepat, s.calc, s.ybase, pbase, s.sens, s.sens_keep, s.wt);
}

class JacobianDecay : public testing::TestWithParam<double> {};

TEST_P(JacobianDecay, ColumnOfTheReverseRate) {
  const double p2 = GetParam();
  State s = simple_state(p2, 1);
  double pbase[21];
  run_jacobian(s, pbase);
  const long double h = static_cast<double>(p2 * 1e-6L);  // negative for p2 < 0
  for (int j = 1; j <= 3; ++j) {
    SCOPED_TRACE(testing::Message() << "data point " << j);
    const long double t = kSteps[j] * kDt, w = s.wt[1][j];
    // d x2 / d p2 = -t*x2(0)*exp(-p2*t): the backward difference agrees to
    // about h*t relative.
    const long double analytic = -t * 2 * std::exp(-p2 * t) * w;
    EXPECT_NEAR(s.sens[2][j], static_cast<double>(analytic), 1e-5 * std::fabs(analytic) + 1e-300);
    // Exactly the backward difference (y(p) - y(p - h))/h of the Gill
    // solution, h = p*d: a forward difference would be off by about h*t.
    const long double backward =
        2 * (gill_decay(p2, kSteps[j]) - gill_decay(p2 - h, kSteps[j])) * w / h;
    EXPECT_NEAR(s.sens[2][j], static_cast<double>(backward), 1e-8 * std::fabs(backward));
    // x5 does not depend on p2 while p5 = 0.
    EXPECT_EQ(s.sens[2][3 + j], 0.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Signs, JacobianDecay, testing::Values(0.7, -0.7),
                         [](const testing::TestParamInfo<double>& info) {
                           return std::string(info.param > 0 ? "PositiveParameter"
                                                              : "NegativeParameter");
                         });

TEST(Jacobian, DecisionZeroParameterIsPerturbedByTheAbsoluteIncrement) {
  // p5 = 0: h = d.  x5 is linear in p5, so the column at x5 is exactly
  // x2(t) - x2(0) = 2*(exp(-p2*t) - 1), not 0/0.
  State s = simple_state(0.7, 1);
  double pbase[21];
  run_jacobian(s, pbase);
  for (int j = 1; j <= 3; ++j) {
    SCOPED_TRACE(testing::Message() << "data point " << j);
    const double t = kSteps[j] * kDt, w = s.wt[2][j];
    EXPECT_NEAR(s.sens[5][3 + j], 2 * (std::exp(-0.7 * t) - 1) * w, 1e-8);
    EXPECT_NEAR(s.sens[5][3 + j], static_cast<double>(2 * (gill_decay(0.7, kSteps[j]) - 1) * w),
                1e-9);
    EXPECT_EQ(s.sens[5][j], 0.0) << "x2 does not depend on p5";
  }
  // The forward rates p1 and p3 are 0 as well: their columns are real
  // derivatives (x2 gains through step 1, loses through step 2).
  for (int j = 1; j <= 2; ++j) {
    EXPECT_TRUE(std::isfinite(s.sens[1][j]));
    EXPECT_GT(s.sens[1][j], 0.0);
    EXPECT_LT(s.sens[3][j], 0.0);
  }
}

TEST(Jacobian, ParameterWithoutInfluenceGivesAZeroColumn) {
  // p4 multiplies x3, which stays 0; p6 multiplies the change of x3.
  State s = simple_state(0.7, 1);
  double pbase[21];
  run_jacobian(s, pbase);
  for (int e = 1; e <= 6; ++e) {
    EXPECT_EQ(s.sens[4][e], 0.0) << "element " << e;
    EXPECT_EQ(s.sens[6][e], 0.0) << "element " << e;
  }
}

TEST(Jacobian, ZeroWeightGivesZeroSensitivityInEveryRow) {
  State s = simple_state(0.7, 1);
  double pbase[21];
  run_jacobian(s, pbase);
  ASSERT_EQ(s.wt[1][3], 0.0);
  for (int q = 1; q <= 6; ++q) EXPECT_EQ(s.sens[q][3], 0.0) << "row " << q;
}

TEST(Jacobian, RestoresTheParametersAndSavesTheBaseValues) {
  State s = simple_state(0.7, 1);
  double pbase[21];
  for (int q = 1; q <= s.n; ++q) pbase[q] = s.p[q];
  rkg(s, s.calc, s.stepat);
  const Table base = s.calc;
  jacobian(s, s.stepat, s.calc, s.ybase, pbase, s.sens, s.sens_keep, s.wt);
  for (int q = 1; q <= 6; ++q) EXPECT_EQ(s.p[q], pbase[q]) << "p" << q;
  for (int j = 1; j <= 3; ++j) {
    EXPECT_EQ(s.ybase[1][j], base[2][j]);
    EXPECT_EQ(s.ybase[2][j], base[5][j]);
  }
  // Only elements 1..tn are written.
  for (int q = 1; q <= 6; ++q) {
    EXPECT_EQ(s.sens[q][0], kUnset);
    for (std::size_t e = 7; e < s.sens[q].size(); ++e) EXPECT_EQ(s.sens[q][e], kUnset);
  }
}

TEST(Jacobian, CalcIsLeftWithTheLastParameterPerturbed) {
  // All rates active, observed x5; p6 = -0.6 gets h = -0.6e-6, so the
  // perturbed run has p6 closer to zero, and x5 = ... + p6*(x3 - x3(0))
  // leaves ybase - calc = h*(x3(t) - x3(0)).
  State s = simple_state(0.4, 1);
  const double p[7] = {0, 1.2, 0.4, 0.8, 0.3, 1.5, -0.6};
  for (int i = 1; i <= 6; ++i) s.p[i] = p[i];
  s.x0[1][3] = 0.1;
  s.x0[1][4] = 1.5;
  double pbase[21];
  for (int q = 1; q <= s.n; ++q) pbase[q] = s.p[q];
  rkg(s, s.calc, s.stepat);
  const Table base = s.calc;
  jacobian(s, s.stepat, s.calc, s.ybase, pbase, s.sens, s.sens_keep, s.wt);
  for (int j = 1; j <= 3; ++j) {
    const double dx3 = base[3][j] - 0.1;
    ASSERT_GT(std::fabs(dx3), 0.05);
    EXPECT_NEAR(s.ybase[2][j] - s.calc[5][j], -0.6e-6 * dx3, 1e-6 * 0.6e-6 * std::fabs(dx3))
        << "data point " << j;
    EXPECT_NEAR(s.sens[6][3 + j], dx3 * s.wt[2][j], 1e-6 * std::fabs(dx3));
  }
}

TEST(Jacobian, MarquardtKeepsACopyOfTheColumns) {
  State s = simple_state(0.7, 2);
  double pbase[21];
  run_jacobian(s, pbase);
  for (int q = 1; q <= 6; ++q)
    for (int e = 1; e <= 6; ++e) EXPECT_EQ(s.sens_keep[q][e], s.sens[q][e]) << q << "," << e;
  for (int e = 0; e <= 6; ++e) EXPECT_EQ(s.sens_keep[0][e], kUnset) << "row 0 is the loop's";
}

TEST(Jacobian, OtherMethodsLeaveTheCopyAlone) {
  State s = simple_state(0.7, 1);
  for (int q = 0; q <= s.n; ++q) s.sens_keep[q].assign(7, kUnset);
  double pbase[21];
  run_jacobian(s, pbase);
  for (int q = 0; q <= 6; ++q)
    for (int e = 0; e <= 6; ++e) EXPECT_EQ(s.sens_keep[q][e], kUnset) << q << "," << e;
}

}  // namespace
}  // namespace vornak
