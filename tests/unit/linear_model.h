// A linear test model with an exact solution, in unit_linear:
//   dx1/dt = -p1*x1      one Gill step multiplies x1 by the fourth-order
//                        Taylor polynomial R(z) = 1 - z + z^2/2 - z^3/6 + z^4/24,
//                        z = p1*h (every four-stage fourth-order Runge-Kutta
//                        method does on a linear equation)
//   dx2/dt = t           t is the time at the start of the step in all four
//                        stages, so each step adds h*t_start exactly
//   dx3/dt = c1          the condition parameter of the condition integrated
//   dx4/dt = 0           x4 is derived by the model's derive: x4 := 2*x1 + c1
// derive also counts its calls (function2_calls), so that the tests can see
// when it ran.
// Beside it, a fitting problem of the model with its exact solution.
#ifndef VORNAK_TESTS_UNIT_LINEAR_MODEL_H_
#define VORNAK_TESTS_UNIT_LINEAR_MODEL_H_

#include "core/problem.h"

namespace vornak::test {
extern int function2_calls;

// The model.
const Model& linear_model();

inline constexpr double kTruth = 0.7;
inline constexpr double kDt = 1.0 / 64;
inline constexpr int kPoints[3] = {0, 8, 4};     // data points of conditions 1 and 2
inline constexpr double kX1[3] = {0, 1.0, 2.0};  // x1 at t = 0

// x1 after `steps` Gill steps from x0 at rate p, as the step computes it.
long double decayed(long double x0, long double p, long long steps);

// Two conditions from t = 0 to 2.125 (136 steps), x1 observed every 0.25
// (at steps 16, 32, ...) as decayed() gives it at kTruth, weights 1.
Problem linear_problem();
}  // namespace vornak::test

#endif  // VORNAK_TESTS_UNIT_LINEAR_MODEL_H_
