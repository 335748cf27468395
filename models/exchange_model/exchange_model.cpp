// Exchange model: six state variables, three parameters.
//
// p1 drives an exchange among x1..x4 whose stationary states have
// x1 = x4 = x3/4 and x2 = x3/2.  Species 3 and 4 are each in fast equilibrium
// with a dimer (p2*x3^2, p3*x4^2); x5 and x6 are their totals in monomer units,
// x5 = x3 + 2*p2*x3^2 and x6 = x4 + 2*p3*x4^2.  function2 derives the initial
// x3 and x4 from the totals.  Arithmetic is carried in long double and each
// result rounded once, where it is stored.
//
// No parameter can be negative.  p1 is a rate constant: every derivative is
// proportional to it, and below zero the exchange would run away from its
// stationary states instead of towards them.  p2 and p3 are equilibrium
// (dimerisation) constants: p2*x3^2 and p3*x4^2 are concentrations of dimer,
// and function2's root is the non-negative monomer for a non-negative
// total only when the constant is positive; below zero the totals would
// count a negative amount of dimer, and 1 + 8*p2*x5 may fall below zero,
// where the square root traps.
#include "models/guarded.h"
#include "models/model.h"

namespace vornak {

void function(ModelIo& io) {
  const long double x1 = io.x[1], x2 = io.x[2], x3 = io.x[3], x4 = io.x[4];
  const long double p1 = io.p[1], p2 = io.p[2], p3 = io.p[3];
  io.dx[1] = p1 * (x3 - 4 * x1);
  io.dx[2] = 2 * p1 * (x3 - 2 * x2);
  io.dx[3] = 4 * p1 * (x1 + x2 + x4 - x3) / (1 + 4 * p2 * x3);
  io.dx[4] = p1 * (x3 - 4 * x4) / (1 + 4 * p3 * x4);
  // d/dt of the totals: (d x5 / d x3) * dx3, using the stored dx[3], dx[4].
  const long double dx3 = io.dx[3], dx4 = io.dx[4];
  io.dx[5] = (1 + 4 * p2 * x3) * dx3;
  io.dx[6] = (1 + 4 * p3 * x4) * dx4;
}

void function2(ModelIo& io) {
  // Non-negative root of 2*p2*x3^2 + x3 = x5, likewise for x4 and x6.
  {
    const long double p2 = io.p[2], x5 = io.x[5];
    const long double root = guarded_sqrt(static_cast<double>(1 + 8 * p2 * x5), io);
    io.x[3] = ((root - 1) / 4) / p2;
  }
  {
    const long double p3 = io.p[3], x6 = io.x[6];
    const long double root = guarded_sqrt(static_cast<double>(1 + 8 * p3 * x6), io);
    io.x[4] = ((root - 1) / 4) / p3;
  }
}

int model_m() { return 6; }
int model_n() { return 3; }
bool model_nonnegative(int q) { return q >= 1 && q <= 3; }

}  // namespace vornak
