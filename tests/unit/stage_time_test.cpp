// Equations that see their stages' times (kStageTime): each of the four
// calls of step s sees t0 + (s-1)*dt, that plus dt/2 twice, then t0 + s*dt,
// in the serial integration, in a lockstep group and in steps taken one by
// one; with these times the Gill step integrates dx/dt = t^3 exactly (the
// stage weights are Simpson's rule), as it does not with the time of the
// step's start.
#include <gtest/gtest.h>

#include <vector>

#include "driver/state.h"
#include "engine/rkg.h"
#include "engine/rkg_kernels.h"

namespace vornak {
namespace {

std::vector<double> seen;  // the t of every call, when recording

struct Cubic {
  static constexpr bool kStageTime = true;
  static void rhs(ModelIo& io) {
    const long double t = io.t;
    io.dx[1] = t * t * t;
    io.dx[2] = io.t;
  }
  static void derive(ModelIo&) {}
};

struct Recording : Cubic {
  static void rhs(ModelIo& io) {
    seen.push_back(io.t);
    Cubic::rhs(io);
  }
};

template <class Eq>
const Model& model_of() {
  static const Model model = [] {
    Model m;
    m.name = "cubic";
    m.program = "vornak_cubic";
    m.m = 2;
    m.n = 1;
    m.rhs = &Eq::rhs;
    m.derive = &Eq::derive;
    m.kernels = &model_kernels<Eq>();
    return m;
  }();
  return model;
}

struct Cond {
  double t0, dt;
  long long nn;
};

// A state of the model with the conditions, one data point a step before
// each condition's end (after nn - 1 steps).
State state_of(const Model& model, const std::vector<Cond>& conds) {
  State s;
  s.model = &model;
  s.m = 2;
  s.n = 1;
  s.nc = static_cast<int>(conds.size());
  s.nt = s.nc;
  long long before = 0;
  for (int k = 1; k <= s.nc; ++k) {
    s.t0[k] = conds[k - 1].t0;
    s.dt[k] = conds[k - 1].dt;
    s.nn[k] = conds[k - 1].nn;
    s.x0[k][1] = 1.0;
    s.x0[k][2] = -2.0;
  }
  alloc_sampling(s);
  for (int k = 1; k <= s.nc; ++k) {
    s.stepat[k] = before + conds[k - 1].nn - 1;
    before += conds[k - 1].nn;
  }
  return s;
}

// The time of the data point of condition c.
long double sampled_time(const Cond& c) { return c.t0 + (c.nn - 1) * static_cast<long double>(c.dt); }

double quartic(const Cond& c) {  // x1 at the data point: 1 + (t^4 - t0^4)/4
  const long double t0 = c.t0, t = sampled_time(c);
  return static_cast<double>(1 + (t * t * t * t - t0 * t0 * t0 * t0) / 4);
}

TEST(StageTime, EachCallOfAStepSeesItsStagesTime) {
  const Cond c{0.3, 0.1, 3};
  State s = state_of(model_of<Recording>(), {c});
  IntegrationPlan plan;
  make_plan(s, s.stepat, plan);
  Workspace w;
  prepare_workspace(plan, s.p.data(), w);
  seen.clear();
  rkg_conditions(plan, w, s.calc, 1, 1, 0, 1);
  std::vector<double> want;
  for (long long l = 1; l <= c.nn; ++l) {
    const double start = step_time(c.t0, c.dt, l - 1);
    const double mid = static_cast<double>(static_cast<long double>(start) +
                                           static_cast<long double>(c.dt) / 2);
    want.insert(want.end(), {start, mid, mid, step_time(c.t0, c.dt, l)});
  }
  EXPECT_EQ(seen, want);
  EXPECT_EQ(w.t, step_time(c.t0, c.dt, c.nn));

  // Steps taken one by one see the same times.
  seen.clear();
  Workspace one;
  prepare_workspace(plan, s.p.data(), one);
  load_condition(plan, one, 1);
  walk_steps(plan.cond[1], one, [](long long) {},
             [&](Workspace& ws, double h) { gill_step(plan, ws, h); });
  EXPECT_EQ(seen, want);
  EXPECT_EQ(one.x[1], w.x[1]);
  EXPECT_EQ(one.x[2], w.x[2]);
}

TEST(StageTime, TheCubicIsIntegratedExactlyAloneAndInLockstep) {
  const std::vector<Cond> conds = {{0.0, 0.125, 16}, {1.0, 0.05, 40}, {-0.5, 0.25, 9}};
  State s = state_of(model_of<Cubic>(), conds);
  IntegrationPlan plan;
  make_plan(s, s.stepat, plan);
  Workspace w;
  prepare_workspace(plan, s.p.data(), w);
  Table alone = s.calc;
  rkg_conditions(plan, w, alone, 1, s.nc, 0, 1);
  for (int k = 1; k <= s.nc; ++k) {
    const Cond& c = conds[k - 1];
    EXPECT_NEAR(alone[1][k], quartic(c), 1e-13) << k;
    // dx2/dt = t: x2 = -2 + (t^2 - t0^2)/2, exactly too.
    const long double t = sampled_time(c);
    EXPECT_NEAR(alone[2][k], static_cast<double>(-2 + (t * t - c.t0 * c.t0) / 2), 1e-13) << k;
  }

  // Every condition a task, three in one lockstep group: the same bits.
  Table group = s.calc;
  const Trajectory tr{&plan, s.p.data(), &group};
  ASSERT_TRUE(integrate_pass(&tr, 1, 1, 3));
  for (int k = 1; k <= s.nc; ++k) {
    EXPECT_EQ(group[1][k], alone[1][k]) << k;
    EXPECT_EQ(group[2][k], alone[2][k]) << k;
  }
}

}  // namespace
}  // namespace vornak
