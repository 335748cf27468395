// The two-step binding model: its right-hand side at hand-computed states
// and the quantities that an integration keeps.
#include <gtest/gtest.h>

#include <cmath>

#include "driver/state.h"
#include "engine/rkg.h"
#include "models/model.h"
#include "test_support.h"

namespace vornak {
namespace {

// The arrays are one-based like the model's: entry 0 of each is a placeholder that is not copied.
// The reference parameters fix the sizes, so an initialiser with too many entries does not
// compile, while a short one is filled up with zeros.
ModelIo binding_io(const double (&p)[7], const double (&x)[6]) {
  ModelIo io;
  io.m = 5;
  io.n = 6;
  for (int i = 1; i <= 6; ++i) io.p[i] = p[i];
  for (int a = 1; a <= 5; ++a) io.x[a] = x[a];
  return io;
}

TEST(BindingModel, WithoutFreePartnerOrSecondComplexOnlyTheFirstReverseStepActs) {
  // x4 = x3 = 0: dx1 = p2*x2, dx2 = -p2*x2, dx3 = 0, dx4 = p2*x2,
  // dx5 = -p5*p2*x2.
  ModelIo io = binding_io({0, 1.1, 0.7, 1.3, 0.9, 2.5, 0.4}, {0, 0.6, 2.0, 0.0, 0.0, 0.3});
  // Here p2*x2 = 0.7*2.0 = 1.4 and p5*dx2 = 2.5*(-1.4) = -3.5.
  models::binding().rhs(io);
  EXPECT_DOUBLE_EQ(io.dx[1], 1.4);
  EXPECT_DOUBLE_EQ(io.dx[2], -1.4);
  EXPECT_EQ(io.dx[3], 0.0);
  EXPECT_DOUBLE_EQ(io.dx[4], 1.4);
  EXPECT_DOUBLE_EQ(io.dx[5], -3.5);
}

TEST(BindingModel, RightHandSideAtAGeneralState) {
  // p = (2, 0.5, 4, 0.125, 3, -1), x = (1.5, 0.5, 2, 0.25, 7), by hand:
  //   dx1 = -2*0.25*1.5 + 0.5*0.5                   = -0.5
  //   dx2 = 0.75 - 0.25 - 4*0.25*0.5 + 0.125*2     =  0.25
  //   dx3 = p3*x2*x4 - p4*x3 = 0.5 - 0.25           =  0.25
  //   dx4 = -p1*x1*x4 + p2*x2 - p3*x2*x4 + p4*x3    = -0.75
  //   dx5 = 3*0.25 - 1*0.25                         =  0.5
  ModelIo io = binding_io({0, 2, 0.5, 4, 0.125, 3, -1}, {0, 1.5, 0.5, 2, 0.25, 7});
  models::binding().rhs(io);
  // Exact comparison works because the inputs, products and sums are all short binary fractions,
  // so nothing is rounded; decimal inputs such as 0.1 would need a tolerance.
  EXPECT_EQ(io.dx[1], -0.5);
  EXPECT_EQ(io.dx[2], 0.25);
  EXPECT_EQ(io.dx[3], 0.25);
  EXPECT_EQ(io.dx[4], -0.75);
  EXPECT_EQ(io.dx[5], 0.5);
}

TEST(BindingModel, Function2DerivesNothing) {
  ModelIo io = binding_io({0, 1, 2, 3, 4, 5, 6}, {0, 99999, 1, 2, 3, 4});
  models::binding().derive(io);
  EXPECT_EQ(io.x[1], 99999);
  EXPECT_EQ(io.x[2], 1);
  EXPECT_EQ(io.x[3], 2);
  EXPECT_EQ(io.x[4], 3);
  EXPECT_EQ(io.x[5], 4);
}

// Integrates one condition from x0 with p and samples at steps 0, 10, ..., 50.
State integrate(const double (&p)[7], const double (&x0)[6]) {
  State s;
  s.model = &models::binding();
  s.m = 5;
  s.n = 6;
  s.nc = 1;
  s.nt = 6;
  for (int i = 1; i <= 6; ++i) s.p[i] = p[i];
  for (int a = 1; a <= 5; ++a) s.x0[1][a] = x0[a];
  s.dt[1] = 0.05;
  s.nn[1] = 60;
  alloc_sampling(s);
  // K = 1 samples the initial state and K = 6 step 50, that is 50*0.05 = 2.5 after the start and
  // within the 60 steps.
  for (int K = 1; K <= 6; ++K) s.stepat[K] = 10 * (K - 1);
  rkg(s, s.calc, s.stepat);
  return s;
}

TEST(BindingModel, IntegrationKeepsTheThreeConservedQuantities) {
  const double p[7] = {0, 1.7, 0.3, 2.2, 0.6, 1.25, -0.8};
  const double x0[6] = {0, 0.9, 0.3, 0.2, 1.4, 0.1};
  const State s = integrate(p, x0);
  // Each quantity is a linear combination whose derivative cancels. With the general state above:
  // dx1+dx2+dx3 = -0.5+0.25+0.25 = 0, dx2+2*dx3+dx4 = 0.25+0.5-0.75 = 0, and dx5-p5*dx2-p6*dx3 =
  // 0.5-0.75+0.25 = 0. A Runge-Kutta step keeps such combinations up to rounding, so the 1e-14
  // tolerance does not depend on dt.
  const double total1 = x0[1] + x0[2] + x0[3];
  const double total2 = x0[2] + 2 * x0[3] + x0[4];
  const double response = x0[5] - p[5] * x0[2] - p[6] * x0[3];
  for (int K = 1; K <= 6; ++K) {
    SCOPED_TRACE(testing::Message() << "sample " << K);
    EXPECT_NEAR(s.calc[1][K] + s.calc[2][K] + s.calc[3][K], total1, 1e-14);
    EXPECT_NEAR(s.calc[2][K] + 2 * s.calc[3][K] + s.calc[4][K], total2, 1e-14);
    EXPECT_NEAR(s.calc[5][K] - p[5] * s.calc[2][K] - p[6] * s.calc[3][K], response, 1e-14);
  }
  // The state does move: x1 loses to the complexes.
  EXPECT_LT(s.calc[1][6], x0[1] - 0.1);
}

// Every term of the right-hand side has a state variable as a factor, so the zeros are exact.
TEST(BindingModel, AllZeroStateStaysZero) {
  const State s = integrate({0, 1.7, 0.3, 2.2, 0.6, 1.25, -0.8}, {0, 0, 0, 0, 0, 0});
  for (int K = 1; K <= 6; ++K)
    for (int a = 1; a <= 5; ++a) EXPECT_EQ(s.calc[a][K], 0.0) << "x" << a << " sample " << K;
}

// dx5 = p5*dx2 + p6*dx3 vanishes when both coefficients are 0, although x1 to x4 still move.
TEST(BindingModel, WithoutResponseCoefficientsX5KeepsItsInitialValue) {
  const State s = integrate({0, 1.7, 0.3, 2.2, 0.6, 0, 0}, {0, 0.9, 0.3, 0.2, 1.4, 0.75});
  for (int K = 1; K <= 6; ++K) EXPECT_EQ(s.calc[5][K], 0.75) << "sample " << K;
}

TEST(BindingModel, RateConstantsCannotBeNegative) {
  // Indices 0 and 7 lie outside the six parameters and must give false; p5 and p6 may be negative,
  // as the -0.8 used above.
  const bool want[] = {false, true, true, true, true, false, false, false};
  for (int q = 0; q <= 7; ++q) EXPECT_EQ(models::binding().nonnegative(q), want[q]) << q;
}

}  // namespace
}  // namespace vornak
