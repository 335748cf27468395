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
#include "engine/rkg_kernels.h"
#include "models/guarded.h"
#include "models/model.h"

namespace vornak {
namespace {

struct Linear {
  static void rhs(ModelIo& io) {
    const long double p1 = io.p[1], p2 = io.p[2], p3 = io.p[3], x2 = io.x[2];
    if (io.ncp >= 1 && io.c[1] > 0) {
      const long double room = static_cast<long double>(io.c[1]) - p1;
      guarded_sqrt(static_cast<double>(room));
    }
    io.dx[1] = p1 + p2 * x2 + p3 * x2 * x2;
    io.dx[2] = 1;
  }
  static void derive(ModelIo&) {}
};

Model linear_model() {
  Model model;
  model.name = "linear";
  model.program = "vornak_linear";
  model.m = 2;
  model.n = 3;
  model.species[1] = {"x1", "the polynomial in t"};
  model.species[2] = {"x2", "the time t"};
  model.parameters[1] = {"p1", "coefficient of t"};
  model.parameters[2] = {"p2", "coefficient of t^2/2"};
  model.parameters[3] = {"p3", "coefficient of t^3/3"};
  model.rhs = &Linear::rhs;
  model.derive = &Linear::derive;
  model.kernels = &model_kernels<Linear>();
  return model;
}

}  // namespace

namespace models {
const Model& linear() {
  static const Model model = linear_model();
  return model;
}
}  // namespace models

}  // namespace vornak
