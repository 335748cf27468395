// The integrator against the Gill step as written out: e, rr, x and q of
// each equation stored in order into double vectors, every formula formed in
// long double from what those vectors hold.  Random problems of the linked
// model, integrated serially, as passes of several trajectories at every
// lockstep width and on several threads, and through rkg, must sample every
// data point bit for bit as the written-out step does.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "driver/state.h"
#include "engine/pool.h"
#include "engine/rkg.h"
#include "models/model.h"
#include "test_support.h"

namespace vornak {
namespace {

[[maybe_unused]] const int kPool = pool::start(4);

// The step's work vectors as separate doubles, and the model's vectors.
struct Written {
  ModelIo io;
  double e[kXSlots] = {};
  double q[kXSlots] = {};
  double rr[kXSlots] = {};
};

void written_stage(Written& w, int stage, double h, double sq1, double sq2) {
  test::unit_model().rhs(w.io);
  const long double hh = h, s1 = sq1, s2 = sq2;
  for (int a = 1; a <= w.io.m; ++a) {
    w.e[a] = hh * w.io.dx[a];
    const long double e = w.e[a], q = w.q[a];
    switch (stage) {
      case 1: w.rr[a] = (e - 2 * q) / 2; break;
      case 2: w.rr[a] = (e - q) * s1; break;
      case 3: w.rr[a] = (e - q) * s2; break;
      default: w.rr[a] = (e - 2 * q) / 6; break;
    }
    const long double r = w.rr[a], x = w.io.x[a];
    w.io.x[a] = x + r;
    const long double qq = w.q[a];
    switch (stage) {
      case 1: case 4: w.q[a] = qq + (3 * r - e / 2); break;
      case 2: w.q[a] = qq + (3 * r - s1 * e); break;
      default: w.q[a] = qq + (3 * r - s2 * e); break;
    }
  }
}

// Every condition in order, x kept at data point K before the step whose
// running count is stepat[K].
void written_integration(const State& s, const double* p, Table& out) {
  Written w;
  w.io.m = s.m;
  w.io.n = s.n;
  w.io.ncp = s.ncp;
  for (int j = 0; j < kPSlots; ++j) w.io.p[j] = p[j];
  long long counter = 0;
  std::size_t sample = 1;
  const std::size_t end = s.stepat.size() - 1;
  for (int k = 1; k <= s.nc; ++k) {
    w.io.t = s.t0[k];
    for (int a = 1; a <= s.m; ++a) {
      w.io.x[a] = s.x0[k][a];
      w.q[a] = 0;
    }
    for (long long l = 1; l <= s.nn[k]; ++l) {
      if (sample < end && s.stepat[sample] == counter) {
        for (int a = 1; a <= s.m; ++a) out[a][sample] = w.io.x[a];
        ++sample;
      }
      ++counter;
      for (int stage = 1; stage <= 4; ++stage) written_stage(w, stage, s.dt[k], s.sq1, s.sq2);
      const long double t0 = s.t0[k], dt = s.dt[k];
      w.io.t = static_cast<double>(t0 + static_cast<long double>(l) * dt);
    }
  }
}

// nc conditions of the model with random initial states, intervals, step
// counts and data points (some conditions without steps), and p.
State random_problem(std::mt19937_64& draw) {
  std::uniform_real_distribution<double> unit(0.05, 1.0);
  std::uniform_int_distribution<int> conditions(1, 4), steps(0, 90);
  State s;
  s.model = &test::unit_model();
  s.m = s.model->m;
  s.n = s.model->n;
  s.nc = conditions(draw);
  long long total = 0;
  for (int k = 1; k <= s.nc; ++k) {
    s.t0[k] = unit(draw);
    s.dt[k] = 0.05 * unit(draw);
    s.nn[k] = steps(draw);
    for (int a = 1; a <= s.m; ++a) s.x0[k][a] = unit(draw);
    total += s.nn[k];
  }
  // Data points at increasing step counts, each condition's share in turn.
  std::vector<long long> at;
  std::uniform_int_distribution<int> gap(1, 9);
  for (long long c = gap(draw) - 1; c < total; c += gap(draw)) at.push_back(c);
  s.nt = static_cast<int>(at.size());
  alloc_sampling(s);
  for (int K = 1; K <= s.nt; ++K) s.stepat[K] = at[K - 1];
  for (int j = 1; j <= s.n; ++j) s.p[j] = 0.2 + unit(draw);
  return s;
}

bool same_rows(const Table& a, const Table& b, int m) {
  for (int r = 1; r <= m; ++r)
    if (a[r].size() != b[r].size() ||
        std::memcmp(a[r].data(), b[r].data(), a[r].size() * sizeof(double)) != 0)
      return false;
  return true;
}

TEST(GillStep, EveryPathSamplesAsTheWrittenOutStep) {
  std::mt19937_64 draw(31);
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(testing::Message() << "problem " << trial);
    State s = random_problem(draw);
    // Trajectories at p and at p with one parameter moved each.
    constexpr int kCount = 7;
    double p[kCount][kPSlots];
    std::vector<Table> expected(kCount, s.calc);
    for (int i = 0; i < kCount; ++i) {
      std::memcpy(p[i], s.p.data(), sizeof p[i]);
      if (i > 0) p[i][(i - 1) % s.n + 1] *= 1 + 0.01 * i;
      written_integration(s, p[i], expected[i]);
    }
    IntegrationPlan plan;
    make_plan(s, s.stepat, plan);
    Table alone = s.calc;
    integrate_serial(plan, p[0], alone);
    EXPECT_TRUE(same_rows(alone, expected[0], s.m)) << "serial";
    for (int count : {1, 3, kCount})
      for (int threads : {1, 3})
        for (int width = 1; width <= kMaxLockstep; ++width) {
          std::vector<Table> out(count, s.calc);
          Trajectory tr[kCount];
          for (int i = 0; i < count; ++i) tr[i] = Trajectory{&plan, p[i], &out[i]};
          ASSERT_TRUE(integrate_pass(tr, count, threads, width));
          for (int i = 0; i < count; ++i)
            EXPECT_TRUE(same_rows(out[i], expected[i], s.m))
                << count << " trajectories, " << threads << " threads, width " << width
                << ": trajectory " << i;
        }
    for (int threads : {1, 2, 4}) {
      State run = s;
      run.threads = threads;
      run.par_min_steps = 0;
      rkg(run, run.calc, run.stepat);
      EXPECT_TRUE(same_rows(run.calc, expected[0], s.m)) << "rkg on " << threads << " threads";
    }
  }
}

}  // namespace
}  // namespace vornak
