// First-order decay of A into B, x1 = [A], x2 = [B]:
//   dx1/dt = -p1*x1,   dx2/dt = p1*x1
// so x1 = x1(0)*exp(-p1*t) and x1 + x2 is conserved.  p1 is a rate
// constant and cannot be negative.
#include "engine/rkg_kernels.h"
#include "models/model.h"

namespace vornak {
namespace {

struct Decay {
  static void rhs(ModelIo& io) {
    const long double x1 = io.x[1], p1 = io.p[1];
    io.dx[1] = -p1 * x1;
    io.dx[2] = p1 * x1;
  }
  static void derive(ModelIo&) {}
};

Model decay_model() {
  Model model;
  model.name = "decay";
  model.program = "vornak_decay";
  model.m = 2;
  model.n = 1;
  model.species[1] = {"A", "the species that decays"};
  model.species[2] = {"B", "its product"};
  model.parameters[1] = {"k", "first-order rate constant of A -> B"};
  model.nonnegative_p[1] = true;
  model.rhs = &Decay::rhs;
  model.derive = &Decay::derive;
  model.kernels = &model_kernels<Decay>();
  return model;
}

}  // namespace

namespace models {
const Model& decay() {
  static const Model model = decay_model();
  return model;
}
}  // namespace models

}  // namespace vornak
