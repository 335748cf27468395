// rkg on the binding model against an independent high-precision solution:
// the error at fixed times falls with the fourth power of the step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "driver/state.h"
#include "engine/rkg.h"
#include "test_support.h"

namespace vornak {
namespace {

// Reference solution of the binding model for
//   p = (1.2, 0.4, 0.8, 0.3, 1.5, 0.6), x(0) = (1, 0.2, 0.1, 1.5, 0),
// computed with mpmath.odefun (Taylor series) at 40 digits by
// tests/unit/reference/rkg_reference.py.
constexpr double kTimes[3] = {0.5, 1.0, 2.0};
constexpr double kReference[3][5] = {
    {0.56095390862677162758, 0.48764291424397862996, 0.25140317712924974246,
     0.90955073149752188512, 0.52230627764351779041},
    {0.43365164012749698578, 0.50574273515679925252, 0.3606056247157037617,
     0.67304601541179322408, 0.6149774775646211358},
    {0.36313223229481323029, 0.47731673176195545023, 0.45955103594323131949,
     0.5035811963515819108, 0.63170571920887196703},
};

// Largest deviation from the reference over all variables and times when
// integrating with step dt (a power of two, so the step counts are exact).
double max_error(double dt) {
  State s;
  s.model = &test::unit_model();
  s.m = 5;
  s.n = 6;
  s.nc = 1;
  s.nt = 3;
  const double p[7] = {0, 1.2, 0.4, 0.8, 0.3, 1.5, 0.6};
  for (int i = 1; i <= 6; ++i) s.p[i] = p[i];
  const double x0[6] = {0, 1.0, 0.2, 0.1, 1.5, 0.0};
  for (int a = 1; a <= 5; ++a) s.x0[1][a] = x0[a];
  s.t0[1] = 0;
  s.dt[1] = dt;
  s.nn[1] = static_cast<long long>(2 / dt) + 1;  // the state at t = 2 is sampled
  alloc_sampling(s);
  for (int K = 1; K <= 3; ++K) s.stepat[K] = static_cast<long long>(kTimes[K - 1] / dt);
  rkg(s, s.calc, s.stepat);
  double worst = 0;
  for (int K = 1; K <= 3; ++K)
    for (int a = 1; a <= 5; ++a)
      worst = std::max(worst, std::fabs(s.calc[a][K] - kReference[K - 1][a - 1]));
  return worst;
}

TEST(RkgConvergence, BindingModelErrorIsFourthOrderInTheStep) {
  // err(dt) < f*dt^4, and halving dt divides the error by about 2^4 = 16,
  // down to an error of about 2e-12 at dt = 1/512.
  double previous = 0;
  for (double dt : {1.0 / 8, 1.0 / 16, 1.0 / 32, 1.0 / 64, 1.0 / 128, 1.0 / 256, 1.0 / 512}) {
    const double err = max_error(dt);
    SCOPED_TRACE(testing::Message() << "dt = " << dt << ", error = " << err);
    EXPECT_LT(err, 0.2 * std::pow(dt, 4));
    EXPECT_GT(err, 0.0);
    if (previous != 0) {
      EXPECT_GT(previous / err, 13.0);
      EXPECT_LT(previous / err, 19.0);
    }
    previous = err;
  }
}

}  // namespace
}  // namespace vornak
