// The exchange model: derived initial values, the right-hand side at
// hand-computed states, conservation, the linear case against an
// independent solution, and a failing square root.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/matherr.h"
#include "engine/fit.h"
#include "driver/state.h"
#include "engine/rkg.h"
#include "models/model.h"
#include "test_support.h"

namespace vornak {
namespace {

ModelIo exchange_io(const double (&p)[4], const double (&x)[7]) {
  ModelIo io;
  io.m = 6;
  io.n = 3;
  for (int i = 1; i <= 3; ++i) io.p[i] = p[i];
  for (int a = 1; a <= 6; ++a) io.x[a] = x[a];
  return io;
}

TEST(ExchangeFunction2, DerivesMonomersFromTheTotals) {
  // p2 = 1, x5 = 1: (sqrt(9) - 1)/4 = 0.5;  p3 = 3, x6 = 1: (sqrt(25) - 1)/4/3.
  ModelIo io = exchange_io({0, 0.7, 1, 3}, {0, 0.1, 0.2, 99999, 99999, 1, 1});
  models::exchange().derive(io);
  EXPECT_EQ(io.x[3], 0.5);
  EXPECT_DOUBLE_EQ(io.x[4], 1.0 / 3);
  // Only x3 and x4 are written.
  EXPECT_EQ(io.x[1], 0.1);
  EXPECT_EQ(io.x[2], 0.2);
  EXPECT_EQ(io.x[5], 1);
  EXPECT_EQ(io.x[6], 1);
  // Each is the root of 2*p*x^2 + x = total.
  EXPECT_DOUBLE_EQ(io.x[3] + 2 * 1 * io.x[3] * io.x[3], 1.0);
  EXPECT_DOUBLE_EQ(io.x[4] + 2 * 3 * io.x[4] * io.x[4], 1.0);
}

TEST(ExchangeFunction2, ZeroTotalGivesZero) {
  ModelIo io = exchange_io({0, 0.7, 2.5, 0.4}, {0, 1, 1, 99999, 99999, 0, 0});
  models::exchange().derive(io);
  EXPECT_EQ(io.x[3], 0.0);
  EXPECT_EQ(io.x[4], 0.0);
}

TEST(ExchangeFunction2, ZeroDimerisationConstantGivesNotANumber) {
  ModelIo io = exchange_io({0, 0.7, 0, 0}, {0, 1, 1, 99999, 99999, 2, 3});
  models::exchange().derive(io);
  EXPECT_TRUE(std::isnan(io.x[3]));
  EXPECT_TRUE(std::isnan(io.x[4]));
}

TEST(ExchangeFunction2, NegativeRadicandGoesToTheTrap) {
  // 1 + 8*p2*x5 = 1 - 8*0.375 = -2.
  ModelIo io = exchange_io({0, 1, -0.375, 1}, {0, 1, 1, 99999, 99999, 1, 1});
  std::string printed;
  EXPECT_THROW(test::stdout_of([&] { models::exchange().derive(io); }, &printed), MathError);
  EXPECT_EQ(printed, "\nMathematical error. Break.\nDomain error : sqrt -2.000000\n");
}

TEST(ExchangeFunction2, TheTrapHoldsTheParametersItFailedAt) {
  // Condition 2's x4 radicand: 1 + 8*p3*x6 = 1 - 8*0.5*1 = -3; the
  // integrator's loading of the condition adds the parameters to the record.
  IntegrationPlan plan;
  plan.model = &models::exchange();
  plan.m = 6;
  plan.n = 3;
  plan.derive = true;
  plan.nc = 2;
  const double x0[7] = {0, 1, 1, 99999, 99999, 1, 1};
  for (int a = 1; a <= 6; ++a) plan.cond[2].x0[a] = x0[a];
  const double p[kPSlots] = {0, 0.25, 1, -0.5};
  Workspace w;
  prepare_workspace(plan, p, w);
  try {
    test::stdout_of([&] { load_condition(plan, w, 2); });
    ADD_FAILURE() << "no MathError";
  } catch (const MathError& e) {
    EXPECT_EQ(e.record.argument, -3.0);
    ASSERT_EQ(e.record.n, 3);
    EXPECT_EQ(e.record.p[1], 0.25);
    EXPECT_EQ(e.record.p[2], 1.0);
    EXPECT_EQ(e.record.p[3], -0.5);
  }
  // The model's own call, outside an integration, holds none.
  ModelIo io = exchange_io({0, 0.25, 1, -0.5}, {0, 1, 1, 99999, 99999, 1, 1});
  try {
    test::stdout_of([&] { models::exchange().derive(io); });
    ADD_FAILURE() << "no MathError";
  } catch (const MathError& e) {
    EXPECT_EQ(e.record.n, 0);
  }
}

TEST(ExchangeModel, NoParameterCanBeNegative) {
  EXPECT_FALSE(models::exchange().nonnegative(0));
  for (int q = 1; q <= 3; ++q) EXPECT_TRUE(models::exchange().nonnegative(q)) << q;
  EXPECT_FALSE(models::exchange().nonnegative(4));
}

TEST(ExchangeFunction, RightHandSideAtAGeneralState) {
  // p = (0.5, 0.25, 0.125), x1..x4 = (1, 1, 2, 1), by hand:
  //   dx1 = 0.5*(2 - 4)                          = -1
  //   dx2 = 2*0.5*(2 - 2)                        =  0
  //   dx3 = 4*0.5*(1 + 1 + 1 - 2)/(1 + 4*0.25*2) =  2/3
  //   dx4 = 0.5*(2 - 4)/(1 + 4*0.125*1)          = -2/3
  //   dx5 = 3*dx3 = 2,  dx6 = 1.5*dx4 = -1
  ModelIo io = exchange_io({0, 0.5, 0.25, 0.125}, {0, 1, 1, 2, 1, 5, 6});
  models::exchange().rhs(io);
  EXPECT_EQ(io.dx[1], -1.0);
  EXPECT_EQ(io.dx[2], 0.0);
  EXPECT_DOUBLE_EQ(io.dx[3], 2.0 / 3);
  EXPECT_DOUBLE_EQ(io.dx[4], -2.0 / 3);
  EXPECT_DOUBLE_EQ(io.dx[5], 2.0);
  EXPECT_DOUBLE_EQ(io.dx[6], -1.0);
}

TEST(ExchangeFunction, StationaryPointForAnyParameters) {
  // x3 = 4, x1 = 1, x2 = 2, x4 = 1.
  const double params[][4] = {{0, 1, 1, 1}, {0, 0.3, 7, 0.01}, {0, 25, 0, 0}, {0, -2, 0.5, 3}};
  for (const auto& p : params) {
    ModelIo io = exchange_io(p, {0, 1, 2, 4, 1, 9, 3});
    models::exchange().rhs(io);
    for (int a = 1; a <= 6; ++a) EXPECT_EQ(io.dx[a], 0.0) << "dx" << a << " p1 = " << p[1];
  }
}

TEST(ExchangeFunction, ZeroRateFreezesEveryVariable) {
  ModelIo io = exchange_io({0, 0, 0.8, 1.9}, {0, 3, 0.1, 0.4, 2, 1, 5});
  models::exchange().rhs(io);
  for (int a = 1; a <= 6; ++a) EXPECT_EQ(io.dx[a], 0.0) << "dx" << a;
}

// One condition of the exchange model, sampled at steps 0, 20, ..., 80.
State exchange_state(const double (&p)[4], const double (&x0)[7], double dt, long long nn) {
  State s;
  s.model = &models::exchange();
  s.m = 6;
  s.n = 3;
  s.nc = 1;
  s.nt = 5;
  for (int i = 1; i <= 3; ++i) s.p[i] = p[i];
  for (int a = 1; a <= 6; ++a) {
    s.x0[1][a] = x0[a];
    if (x0[a] == 99999.0) s.fnt = 1;
  }
  s.dt[1] = dt;
  s.nn[1] = nn;
  alloc_sampling(s);
  for (int K = 1; K <= 5; ++K) s.stepat[K] = 20 * (K - 1);
  return s;
}

TEST(ExchangeIntegration, KeepsTheTotalAndTheDimerEquilibrium) {
  const double p[4] = {0, 0.9, 0.6, 1.4};
  State s = exchange_state(p, {0, 0.3, 0.1, 99999, 99999, 2.0, 0.5}, 0.01, 100);
  rkg(s, s.calc, s.stepat);
  const double total = 0.3 + 0.1 + 2.0 + 0.5;
  for (int K = 1; K <= 5; ++K) {
    SCOPED_TRACE(testing::Message() << "sample " << K);
    const double x3 = s.calc[3][K], x4 = s.calc[4][K];
    EXPECT_NEAR(s.calc[1][K] + s.calc[2][K] + s.calc[5][K] + s.calc[6][K], total, 1e-14);
    // x5 = x3 + 2*p2*x3^2 holds at the start and up to the integration error.
    EXPECT_NEAR(s.calc[5][K] - x3 - 2 * p[2] * x3 * x3, 0.0, 1e-9);
    EXPECT_NEAR(s.calc[6][K] - x4 - 2 * p[3] * x4 * x4, 0.0, 1e-9);
  }
  EXPECT_LT(s.calc[1][5], 0.3 - 0.05) << "the state moves: x1 relaxes toward x3/4";
}

TEST(ExchangeIntegration, ZeroRateKeepsTheInitialState) {
  State s = exchange_state({0, 0, 0.6, 1.4}, {0, 0.3, 0.1, 99999, 99999, 2.0, 0.5}, 0.01, 100);
  rkg(s, s.calc, s.stepat);
  for (int a = 1; a <= 6; ++a) EXPECT_EQ(s.calc[a][5], s.calc[a][1]) << "x" << a;
  EXPECT_EQ(s.calc[1][5], 0.3);
}

TEST(ExchangeIntegration, WithoutMarkedValuesTheTypedMonomersAreUsed) {
  // No 99999: derive does not run, x3 and x4 start as typed although
  // they do not fit x5 and x6.
  State s = exchange_state({0, 1, 1, 3}, {0, 0.3, 0.1, 0.7, 0.2, 1.0, 1.0}, 0.01, 100);
  rkg(s, s.calc, s.stepat);
  EXPECT_EQ(s.calc[3][1], 0.7);
  EXPECT_EQ(s.calc[4][1], 0.2);
}

TEST(ExchangeIntegration, NegativeRadicandStopsTheIntegration) {
  // 1 + 8*p3*x6 = 1 - 8*0.5*1 = -3: the trap, before any step.
  State s = exchange_state({0, 1, 1, -0.5}, {0, 0.3, 0.1, 99999, 99999, 1.0, 1.0}, 0.01, 100);
  std::string printed;
  EXPECT_THROW(test::stdout_of([&] { rkg(s, s.calc, s.stepat); }, &printed), MathError);
  EXPECT_EQ(printed, "\nMathematical error. Break.\nDomain error : sqrt -3.000000\n");
  EXPECT_EQ(s.calc[1][1], 0.0) << "nothing was sampled";
}

// A fit whose start traps in its first integration (the root of x4 as
// above): fit_caught ends it as kTrap without a word, the start kept;
// fit with an observer that reports the trap prints it and throws.
TEST(ExchangeFit, ATrapAtTheStartEndsTheFit) {
  State s = exchange_state({0, 1, 1, -0.5}, {0, 0.3, 0.1, 99999, 99999, 1.0, 1.0}, 0.01, 100);
  s.nx = 1;
  s.obx[1] = 1;
  s.lsm = 1;
  s.damp = 1;
  alloc_observed(s);
  alloc_design(s);
  for (int K = 1; K <= 5; ++K) {
    s.obs[0][K] = 0.2 * (K - 1);
    s.obs[1][K] = 0.3;
    s.wt[1][K] = 1;
  }
  const double start[kPSlots] = {0, 1, 1, -0.5};
  FitObserver quiet;
  FitSummary r;
  const std::string silent = test::stdout_of([&] { r = fit_caught(s, s, s, start, s, quiet); });
  EXPECT_EQ(silent, "");
  EXPECT_EQ(r.end, FitEnd::kTrap);
  EXPECT_STREQ(end_word(r.end), "trap");
  for (int q = 1; q <= 3; ++q) EXPECT_EQ(r.p[q], start[q]) << q;

  class Reporting : public FitObserver {
    bool reports_trap() const override { return true; }
  } reporting;
  std::string printed;
  EXPECT_THROW(test::stdout_of([&] { fit(s, s, s, start, s, reporting); }, &printed), MathError);
  EXPECT_EQ(printed, "\nMathematical error. Break.\nDomain error : sqrt -3.000000\n");
}

// Reference for p1 = 0.7, p2 = p3 = 0 (the model is then linear),
// x0 = (1, 0.5, 2, 0.25, 2, 0.25), by mpmath.odefun at 40 digits
// (tests/unit/reference/rkg_reference.py), at t = 1 and t = 2.
constexpr double kLinearReference[2][6] = {
    {0.50284010198554501372, 0.91446511003326307995, 1.8754622329645603664,
     0.45723255501663153998, 1.8754622329645603664, 0.45723255501663153998},
    {0.47082962102189459606, 0.93611244646906479588, 1.8750017092745082101,
     0.46805622323453239794, 1.8750017092745082101, 0.46805622323453239794},
};

double linear_error(double dt) {
  State s = exchange_state({0, 0.7, 0, 0}, {0, 1, 0.5, 2, 0.25, 2, 0.25}, dt,
                           static_cast<long long>(2 / dt) + 1);
  s.nt = 2;
  s.stepat.assign(4, 0);
  s.stepat[1] = static_cast<long long>(1 / dt);
  s.stepat[2] = static_cast<long long>(2 / dt);
  rkg(s, s.calc, s.stepat);
  double worst = 0;
  for (int K = 1; K <= 2; ++K)
    for (int a = 1; a <= 6; ++a)
      worst = std::fmax(worst, std::fabs(s.calc[a][K] - kLinearReference[K - 1][a - 1]));
  return worst;
}

TEST(ExchangeIntegration, LinearCaseAgainstTheReferenceIsFourthOrder) {
  double previous = 0;
  for (double dt : {1.0 / 16, 1.0 / 32, 1.0 / 64, 1.0 / 128, 1.0 / 256}) {
    const double err = linear_error(dt);
    SCOPED_TRACE(testing::Message() << "dt = " << dt << ", error = " << err);
    EXPECT_LT(err, 0.2 * std::pow(dt, 4));
    if (previous != 0) {
      EXPECT_GT(previous / err, 13.0);
      EXPECT_LT(previous / err, 19.0);
    }
    previous = err;
  }
}

}  // namespace
}  // namespace vornak
