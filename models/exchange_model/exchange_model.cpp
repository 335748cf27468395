// Exchange model: six state variables, three parameters.
//
// p1 drives an exchange among x1..x4 whose stationary states have
// x1 = x4 = x3/4 and x2 = x3/2.  Species 3 and 4 are each in fast equilibrium
// with a dimer (p2*x3^2, p3*x4^2); x5 and x6 are their totals in monomer units,
// x5 = x3 + 2*p2*x3^2 and x6 = x4 + 2*p3*x4^2.  derive computes the initial
// x3 and x4 from the totals.  Arithmetic is carried in long double and each
// result rounded once, where it is stored.
//
// No parameter can be negative.  p1 is a rate constant: every derivative is
// proportional to it, and below zero the exchange would run away from its
// stationary states instead of towards them.  p2 and p3 are equilibrium
// (dimerisation) constants: p2*x3^2 and p3*x4^2 are concentrations of dimer,
// and derive's root is the non-negative monomer for a non-negative
// total only when the constant is positive; below zero the totals would
// count a negative amount of dimer, and 1 + 8*p2*x5 may fall below zero,
// where the square root traps.
#include "engine/rkg_kernels.h"
#include "models/guarded.h"
#include "models/model.h"

namespace vornak {
namespace {

struct Exchange {
  static void rhs(ModelIo& io) {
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

  static void derive(ModelIo& io) {
    // Non-negative root of 2*p2*x3^2 + x3 = x5, likewise for x4 and x6.
    {
      const long double p2 = io.p[2], x5 = io.x[5];
      const long double root = guarded_sqrt(static_cast<double>(1 + 8 * p2 * x5));
      io.x[3] = ((root - 1) / 4) / p2;
    }
    {
      const long double p3 = io.p[3], x6 = io.x[6];
      const long double root = guarded_sqrt(static_cast<double>(1 + 8 * p3 * x6));
      io.x[4] = ((root - 1) / 4) / p3;
    }
  }
};

// x1 + x2 + x5 + x6: d(x5)/dt = (1 + 4*p2*x3)*d(x3)/dt and likewise x6,
// so its derivative is p1*(x3 - 4*x1) + 2*p1*(x3 - 2*x2) + 4*p1*(x1 + x2 +
// x4 - x3) + p1*(x3 - 4*x4) = 0.
constexpr ConservationLaw kExchangeLaws[] = {
    {{0, 1, 1, 0, 0, 1, 1}, "x1 + x2 + x5 + x6"},
};

Model exchange_model() {
  Model model;
  model.name = "exchange";
  model.program = "vornak_exchange";
  model.m = 6;
  model.n = 3;
  // Names, descriptions, hash and laws as models/exchange.vkm gives them
  // (tests/models checks that they agree with it).
  model.species[1] = {"x1", "exchanging species, relaxes towards x3/4"};
  model.species[2] = {"x2", "exchanging species, relaxes towards x3/2"};
  model.species[3] = {"x3", "monomer concentration of species 3"};
  model.species[4] = {"x4", "monomer concentration of species 4, relaxes towards x3/4"};
  model.species[5] = {"x5", "total of species 3 in monomer units, x3 + 2*p2*x3^2"};
  model.species[6] = {"x6", "total of species 4 in monomer units, x4 + 2*p3*x4^2"};
  model.parameters[1] = {"p1", "rate constant; every derivative is proportional to it"};
  model.parameters[2] = {"p2", "dimerisation constant of species 3"};
  model.parameters[3] = {"p3", "dimerisation constant of species 4"};
  model.ncp = 0;
  model.text_hash = "09290a6aec5e3a7d607ff6730120a6972ab212e8a44966c2de0984d36ea2b8a4";
  model.laws = kExchangeLaws;
  model.law_count = static_cast<int>(sizeof kExchangeLaws / sizeof kExchangeLaws[0]);
  for (int q = 1; q <= 3; ++q) model.nonnegative_p[q] = true;
  model.rhs = &Exchange::rhs;
  model.derive = &Exchange::derive;
  model.kernels = &model_kernels<Exchange>();
  return model;
}

}  // namespace

namespace models {
const Model& exchange() {
  static const Model model = exchange_model();
  return model;
}
}  // namespace models

}  // namespace vornak
