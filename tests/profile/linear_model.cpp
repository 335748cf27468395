// A test-only model linear in its parameters, for the profile tests.
//
//   x1' = p1 + p2 x2 + p3 x2^2,   x2' = 1
//
// With x2 = t from 0, x1 = x1(0) + p1 t + p2 t^2/2 + p3 t^3/3: every computed
// value is affine in p, so the profile of each parameter is an exact parabola
// and its interval is the Wald interval.  A condition parameter c1 > 0 makes
// every step take the guarded square root of c1 - p1, which traps once p1
// passes c1: a trap at a chosen place of a profile.
//
// The parameters are the polynomial's coefficients: each may take either
// sign.
#include "models/guarded.h"
#include "models/model.h"

namespace vornak {

void function(ModelIo& io) {
  const long double p1 = io.p[1], p2 = io.p[2], p3 = io.p[3], x2 = io.x[2];
  if (io.ncp >= 1 && io.c[1] > 0) {
    const long double room = static_cast<long double>(io.c[1]) - p1;
    guarded_sqrt(static_cast<double>(room));
  }
  io.dx[1] = p1 + p2 * x2 + p3 * x2 * x2;
  io.dx[2] = 1;
}

void function2(ModelIo&) {}

int model_m() { return 2; }
int model_n() { return 3; }
bool model_nonnegative(int) { return false; }

}  // namespace vornak
