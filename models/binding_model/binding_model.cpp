// Two-step binding model: five state variables, six parameters.
//
//   step 1: x1 + x4 <-> x2   forward p1*x1*x4, reverse p2*x2
//   step 2: x2 + x4 <-> x3   forward p3*x2*x4, reverse p4*x3
//   x5 = response, changing by p5 per unit of x2 and p6 per unit of x3.
//
// Lines 3 to 5 reuse the stored dx values, so x1+x2+x3, x2+2*x3+x4 and
// x5-p5*x2-p6*x3 have zero derivative.  No derived initial values.
//
// p1..p4 are rate constants of mass action and cannot be negative; p5 and
// p6 scale a response, which may fall or rise as a complex forms, so they
// take either sign.
#include "engine/rkg_kernels.h"
#include "models/model.h"

namespace vornak {
namespace {

struct Binding {
  static void rhs(ModelIo& io) {
    const long double x1 = io.x[1], x2 = io.x[2], x3 = io.x[3], x4 = io.x[4];
    const long double p1 = io.p[1], p2 = io.p[2], p3 = io.p[3], p4 = io.p[4];
    const long double p5 = io.p[5], p6 = io.p[6];
    io.dx[1] = -p1 * x4 * x1 + p2 * x2;
    io.dx[2] = p1 * x4 * x1 - p2 * x2 - p3 * x4 * x2 + p4 * x3;
    const long double dx1 = io.dx[1], dx2 = io.dx[2];
    io.dx[3] = -dx1 - dx2;
    const long double dx3 = io.dx[3];
    io.dx[4] = -2 * dx3 - dx2;
    io.dx[5] = p5 * dx2 + p6 * dx3;
  }

  static void derive(ModelIo&) {}
};

// The totals of the two partners: x1 + x2 + x3 (dx3 = -dx1 - dx2) and
// x2 + 2*x3 + x4 (dx4 = -2*dx3 - dx2).  x5 - p5*x2 - p6*x3 is constant as
// well, but its weights are parameters, not numbers.
constexpr ConservationLaw kBindingLaws[] = {
    {{0, 1, 1, 1, 0, 0}, "x1 + x2 + x3"},
    {{0, 0, 1, 2, 1, 0}, "x2 + 2 x3 + x4"},
};

Model binding_model() {
  Model model;
  model.name = "binding";
  model.program = "vornak_binding";
  model.m = 5;
  model.n = 6;
  // Names, descriptions, hash and laws as models/binding.vkm gives them
  // (tests/models checks that they agree with it).
  model.species[1] = {"x1", "free species that takes part in step 1 only"};
  model.species[2] = {"x2", "complex formed in step 1; takes part in step 2"};
  model.species[3] = {"x3", "complex formed in step 2"};
  model.species[4] = {"x4", "binding partner, taken up in both steps"};
  model.species[5] = {"x5", "response: a linear combination of the changes of x2 and x3"};
  model.parameters[1] = {"p1", "forward rate constant of step 1 (multiplies x1*x4)"};
  model.parameters[2] = {"p2", "reverse rate constant of step 1 (multiplies x2)"};
  model.parameters[3] = {"p3", "forward rate constant of step 2 (multiplies x2*x4)"};
  model.parameters[4] = {"p4", "reverse rate constant of step 2 (multiplies x3)"};
  model.parameters[5] = {"p5", "response coefficient of x2"};
  model.parameters[6] = {"p6", "response coefficient of x3"};
  model.ncp = 0;
  model.text_hash = "2c1d603d00dcf35053452e73526b51973f6a894ac70239f99d03e81437e66a0e";
  model.laws = kBindingLaws;
  model.law_count = static_cast<int>(sizeof kBindingLaws / sizeof kBindingLaws[0]);
  for (int q = 1; q <= 4; ++q) model.nonnegative_p[q] = true;
  model.rhs = &Binding::rhs;
  model.derive = &Binding::derive;
  model.kernels = &model_kernels<Binding>();
  return model;
}

}  // namespace

namespace models {
const Model& binding() {
  static const Model model = binding_model();
  return model;
}
}  // namespace models

}  // namespace vornak
