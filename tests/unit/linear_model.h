// A linear test model with an exact solution, linked instead of a reaction
// model into unit_linear:
//   dx1/dt = -p1*x1      one Gill step multiplies x1 by the fourth-order
//                        Taylor polynomial R(z) = 1 - z + z^2/2 - z^3/6 + z^4/24,
//                        z = p1*h (every four-stage fourth-order Runge-Kutta
//                        method does on a linear equation)
//   dx2/dt = t           t is the time at the start of the step in all four
//                        stages, so each step adds h*t_start exactly
//   dx3/dt = c1          the condition parameter of the condition integrated
//   dx4/dt = 0           x4 is derived by function2: x4 := 2*x1 + c1
// function2 also counts its calls, so that the tests can see when it ran.
#ifndef VORNAK_TESTS_UNIT_LINEAR_MODEL_H_
#define VORNAK_TESTS_UNIT_LINEAR_MODEL_H_

namespace vornak::test {
extern int function2_calls;
}

#endif  // VORNAK_TESTS_UNIT_LINEAR_MODEL_H_
