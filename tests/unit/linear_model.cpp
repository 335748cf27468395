// The linear test model (see linear_model.h).
#include "linear_model.h"

#include <cmath>

#include "engine/rkg_kernels.h"
#include "models/guarded.h"
#include "models/model.h"

namespace vornak {

namespace test {
int function2_calls = 0;

long double decayed(long double x0, long double p, long long steps) {
  const long double z = p * kDt;
  const long double r = 1 - z + z * z / 2 - z * z * z / 6 + z * z * z * z / 24;
  return x0 * std::pow(r, static_cast<long double>(steps));
}

Problem linear_problem() {
  Problem pb;
  pb.model = &linear_model();
  pb.m = 4;
  pb.n = 1;
  pb.ncp = 1;
  pb.nc = 2;
  pb.nx = 1;
  pb.obx[1] = 1;
  pb.wg1 = 1;
  pb.nt = kPoints[1] + kPoints[2];
  for (int i = 0; i <= 1; ++i) pb.obs[i].assign(pb.nt + 1, 0.0);
  int K = 1;
  for (int k = 1; k <= 2; ++k) {
    pb.pnt[k] = kPoints[k];
    pb.t0[k] = 0;
    pb.tf[k] = 136 * kDt;
    pb.dt[k] = kDt;
    pb.x0[k][1] = pb.x1[k][1] = kX1[k];
    for (int l = 1; l <= kPoints[k]; ++l, ++K) {
      const long long steps = 16 * l;
      pb.obs[0][K] = steps * kDt;
      pb.obs[1][K] = static_cast<double>(decayed(kX1[k], kTruth, steps));
    }
  }
  make_problem(pb);
  return pb;
}
}  // namespace test

namespace {

struct Linear {
  static void rhs(ModelIo& io) {
    // A second condition parameter c2 > 0 takes the guarded square root of
    // c2 - t at every stage: it traps from the first step that starts past c2.
    if (io.ncp >= 2 && io.c[2] > 0) {
      const long double room = static_cast<long double>(io.c[2]) - io.t;
      guarded_sqrt(static_cast<double>(room));
    }
    io.dx[1] = -io.p[1] * io.x[1];
    io.dx[2] = io.t;
    io.dx[3] = io.c[1];
    io.dx[4] = 0;
  }

  static void derive(ModelIo& io) {
    ++test::function2_calls;
    io.x[4] = 2 * io.x[1] + io.c[1];
  }
};

Model make_linear() {
  Model model;
  model.name = "linear";
  model.program = "unit_linear";
  model.m = 4;
  model.n = 1;
  model.species[1] = {"x1", "decays at rate p1"};
  model.species[2] = {"x2", "the integral of t"};
  model.species[3] = {"x3", "the integral of c1"};
  model.species[4] = {"x4", "derived: 2*x1 + c1"};
  model.parameters[1] = {"p1", "rate of the decay of x1"};
  model.nonnegative_p[1] = true;  // p1 is the rate of the decay of x1.
  model.rhs = &Linear::rhs;
  model.derive = &Linear::derive;
  model.kernels = &model_kernels<Linear>();
  return model;
}

}  // namespace

const Model& test::linear_model() {
  static const Model model = make_linear();
  return model;
}

}  // namespace vornak
