// The parallel passes against the serial program, on the exchange model:
// rkg over the conditions, jacobian over the columns and conditions,
// gram_schmidt over the columns.  Every table must come out bit for bit as
// the serial one, at every thread count, and a trap in any task must end the
// pass exactly as the serial program ends it: the same message, printed
// once, and the same p, calc and sens.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "models/guarded.h"
#include "driver/state.h"
#include "engine/gram_schmidt.h"
#include "engine/jacobian.h"
#include "engine/pool.h"
#include "engine/lookahead.h"
#include "engine/rkg.h"
#include "report/intcheck.h"
#include "test_support.h"

namespace vornak {
namespace {

// Enough pool threads for every count below; a pass never has more than
// the pool.
[[maybe_unused]] const int kPool = pool::start(16);

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Element-wise bit equality of two tables, with the first difference.
testing::AssertionResult same_table(const Table& a, const Table& b) {
  if (a.size() != b.size()) return testing::AssertionFailure() << "row counts differ";
  for (std::size_t r = 0; r < a.size(); ++r) {
    if (a[r].size() != b[r].size()) return testing::AssertionFailure() << "row " << r << " sizes";
    for (std::size_t e = 0; e < a[r].size(); ++e)
      if (!same_bits(a[r][e], b[r][e]))
        return testing::AssertionFailure()
               << "row " << r << " element " << e << ": " << a[r][e] << " vs " << b[r][e];
  }
  return testing::AssertionSuccess();
}

// Four conditions of the exchange model with derived x3, x4 (the 99999
// marks), three observed columns.  Condition 3 takes no steps, and its point
// is sampled by condition 4; condition 4 has a point beyond its last step,
// which nothing samples, so calc keeps what it held there.  p2 = 0 makes x3 0/0 (NaN flows on), and the
// sensitivity column of p2 then perturbs it to -d: the radicand
// 1 + 8*(-1e-6)*x5 is below 0 in condition 2 alone (x5 = 2e5).
State exchange_problem(double p2) {
  State s;
  s.model = &test::unit_model();
  s.m = 6;
  s.n = 3;
  s.nc = 4;
  s.nx = 3;
  s.obx[1] = 1;
  s.obx[2] = 3;
  s.obx[3] = 4;
  const int points[5] = {0, 3, 2, 1, 2};
  s.nt = 0;
  for (int k = 1; k <= s.nc; ++k) {
    s.pnt[k] = points[k];
    s.nt += points[k];
  }
  s.lsm = 2;
  alloc_observed(s);
  alloc_design(s);
  alloc_sampling(s);
  const double x5[5] = {0, 2.0, 200000.0, 1.0, 0.5};
  const long long nn[5] = {0, 40, 30, 0, 25};
  for (int k = 1; k <= s.nc; ++k) {
    s.t0[k] = 0;
    s.dt[k] = 0.05;
    s.nn[k] = nn[k];
    const double x0[7] = {0, 0.3 + 0.1 * k, 0.1, 99999, 99999, x5[k], 0.5 + 0.25 * k};
    for (int a = 1; a <= 6; ++a) s.x0[k][a] = x0[a];
  }
  s.fnt = 1;
  // Steps: condition 1 at 0, 7, 39; condition 2 at 40+3, 40+20; condition 3
  // (no steps) one point at 70, which the first step of condition 4 meets;
  // condition 4 at 70+5 and 70+25, the last beyond its 25 steps.
  const long long steps[] = {0, 0, 7, 39, 43, 60, 70, 75, 95};
  for (int K = 1; K <= s.nt; ++K) {
    s.stepat[K] = steps[K];
    for (int i = 1; i <= s.nx; ++i) {
      s.obs[i][K] = 0.2 * i + 0.01 * K;
      s.wt[i][K] = 1;
    }
  }
  for (int a = 1; a <= s.m; ++a)
    for (int K = 0; K <= s.nt + 1; ++K) s.calc[a][K] = -1000 - a - 0.5 * K;  // as left before
  const double p[4] = {0, 0.8, p2, 0.6};
  for (int j = 1; j <= s.n; ++j) s.p[j] = s.pold[j] = p[j];
  s.d = 0.000001;
  s.par_min_steps = 0;
  s.par_min_solve = 0;
  s.lockstep = 1;  // one trajectory at a time: the serial program
  return s;
}

// s on `threads` threads with lockstep groups of `width` (0: chosen per pass).
State run_on(State s, int threads, int width = 0) {
  s.threads = threads;
  s.lockstep = width;
  return s;
}

// The Jacobian of the exchange problem with p2 = 0, whose column of p2
// traps in condition 2, serially and on `other` (the same problem run
// another way): one message, the serial one, and the same tables.
void expect_trap_as_serial(State serial, State other) {
  std::string said[2];
  State* runs[2] = {&serial, &other};
  for (int r = 0; r < 2; ++r) {
    State& s = *runs[r];
    rkg(s, s.calc, s.stepat);
    EXPECT_THROW(test::stdout_of(
                     [&] {
                       jacobian(s, s.stepat, s.calc, s.ybase, s.pold.data(), s.sens, s.sens_keep, s.wt);
                     },
                     &said[r]),
                 MathError);
  }
  EXPECT_EQ(said[0], "\nMathematical error. Break.\nDomain error : sqrt -0.600000\n");
  EXPECT_EQ(said[1], said[0]) << "one message, the serial one";
  EXPECT_TRUE(same_table(serial.calc, other.calc));
  EXPECT_TRUE(same_table(serial.sens, other.sens));
  EXPECT_TRUE(same_table(serial.sens_keep, other.sens_keep));
  for (int j = 0; j <= 20; ++j) EXPECT_TRUE(same_bits(serial.p[j], other.p[j])) << "p" << j;
  EXPECT_EQ(other.p[2], -0.000001);
}

class ParallelPass : public testing::TestWithParam<int> {};

std::string threads_name(const testing::TestParamInfo<int>& info) {
  return std::to_string(info.param) + "_threads";
}

TEST(ParallelPlan, EachConditionStartsWhereTheSerialLoopReachesIt) {
  State s = exchange_problem(0.5);
  IntegrationPlan plan;
  make_plan(s, s.stepat, plan);
  const ConditionStarts& starts = plan.starts;
  const long long counter[] = {0, 0, 40, 70, 70, 95};
  const std::size_t sample[] = {0, 1, 4, 6, 6, 8};
  for (int k = 1; k <= s.nc + 1; ++k) {
    EXPECT_EQ(starts.counter[k], counter[k]) << "condition " << k;
    EXPECT_EQ(starts.sample[k], sample[k]) << "condition " << k;
  }
  EXPECT_FALSE(starts.all_sampled);
}

TEST_P(ParallelPass, IntegrationEqualsTheSerialOne) {
  State serial = exchange_problem(0.5);
  State parallel = run_on(exchange_problem(0.5), GetParam());
  rkg(serial, serial.calc, serial.stepat);
  rkg(parallel, parallel.calc, parallel.stepat);
  EXPECT_TRUE(same_table(serial.calc, parallel.calc));
  EXPECT_EQ(serial.calc[1][8], -1000 - 1 - 0.5 * 8) << "the point that no condition reaches";
  EXPECT_EQ(serial.calc[1][6], serial.x0[4][1]) << "condition 3's point: condition 4's start";
}

TEST_P(ParallelPass, SensitivitiesEqualTheSerialOnes) {
  State serial = exchange_problem(0.5);
  State parallel = run_on(exchange_problem(0.5), GetParam());
  for (State* s : {&serial, &parallel}) {
    rkg(*s, s->calc, s->stepat);
    jacobian(*s, s->stepat, s->calc, s->ybase, s->pold.data(), s->sens, s->sens_keep, s->wt);
  }
  EXPECT_TRUE(same_table(serial.sens, parallel.sens));
  EXPECT_TRUE(same_table(serial.sens_keep, parallel.sens_keep));
  EXPECT_TRUE(same_table(serial.ybase, parallel.ybase));
  EXPECT_TRUE(same_table(serial.calc, parallel.calc)) << "calc: the last column's integration";
  for (int j = 1; j <= 3; ++j) EXPECT_TRUE(same_bits(serial.p[j], parallel.p[j])) << "p" << j;
}

TEST_P(ParallelPass, TrapInALaterColumnAndConditionEndsAsTheSerialPass) {
  // p2 = 0: the column of p2 traps in condition 2; the column of p3 would
  // not.  Serially: column 1 done, column 2 stopped at the start of
  // condition 2, p2 left perturbed.
  expect_trap_as_serial(exchange_problem(0), run_on(exchange_problem(0), GetParam()));
}

TEST_P(ParallelPass, TrapInALaterConditionOfAnIntegrationEndsAsTheSerialOne) {
  // p2 = -1e-6 from the start: condition 2 traps, conditions 1 and 4 would
  // not.  Serially condition 1 is sampled, condition 4 keeps the old calc.
  State serial = exchange_problem(-0.000001);
  State parallel = run_on(exchange_problem(-0.000001), GetParam());
  std::string said[2];
  State* runs[2] = {&serial, &parallel};
  for (int r = 0; r < 2; ++r) {
    State& s = *runs[r];
    EXPECT_THROW(test::stdout_of([&] { rkg(s, s.calc, s.stepat); }, &said[r]), MathError);
  }
  EXPECT_EQ(said[0], "\nMathematical error. Break.\nDomain error : sqrt -0.600000\n");
  EXPECT_EQ(said[1], said[0]);
  EXPECT_TRUE(same_table(serial.calc, parallel.calc));
  EXPECT_EQ(parallel.calc[1][7], -1000 - 1 - 0.5 * 7) << "condition 4 was not integrated";
}

TEST_P(ParallelPass, SolverEqualsTheSerialOne) {
  // Up to 8 columns a pass, one group on one thread; 11 take two.
  for (int n : {5, 11}) {
    SCOPED_TRACE(testing::Message() << n << " columns");
    // A design matrix with damping rows below, as the Marquardt solve has it.
    State serial;
    serial.model = &test::unit_model();
    serial.n = n;
    serial.tn = 300;
    std::mt19937_64 draw(7);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (int r = 0; r <= serial.n; ++r) {
      serial.sens[r].assign(serial.tn + serial.n + 1, 0.0);
      for (int e = 1; e <= serial.tn; ++e) serial.sens[r][e] = uniform(draw);
      if (r > 0) serial.sens[r][serial.tn + r] = 0.25;
    }
    // Column 4 nearly a multiple of column 2: the rank test has work to do.
    for (int e = 1; e <= serial.tn; ++e) serial.sens[4][e] = 3 * serial.sens[2][e] + 1e-9 * e;
    State parallel = serial;
    parallel.threads = GetParam();
    parallel.par_min_solve = 0;
    const int rows = serial.tn + serial.n;
    const int rank_serial =
        gram_schmidt(serial, serial.n, rows, serial.sens, serial.dp.data(), serial.cov, serial.perm.data());
    const int rank_parallel =
        gram_schmidt(parallel, parallel.n, rows, parallel.sens, parallel.dp.data(), parallel.cov, parallel.perm.data());
    EXPECT_EQ(rank_serial, rank_parallel);
    EXPECT_TRUE(same_table(serial.sens, parallel.sens));
    for (int i = 1; i <= serial.n; ++i) {
      EXPECT_EQ(serial.perm[i], parallel.perm[i]);
      EXPECT_TRUE(same_bits(serial.dp[i], parallel.dp[i])) << "dp" << i;
      for (int k = 1; k <= serial.n; ++k)
        EXPECT_TRUE(same_bits(serial.cov[i][k], parallel.cov[i][k])) << "cov " << i << "," << k;
    }
  }
}

// The look-ahead runs only when the integration's conditions and the
// columns' fit into one wave of threads: 4 * (3 + 1) tasks here.
constexpr int kWave = 16;

struct Sensitivities {
  Table calc, sens, sens_keep, ybase;
  double p[21];
  std::string said;
  bool trapped = false;
};

// rkg (or integrate_ahead) at p, then the sensitivity pass at pbase = p.
Sensitivities after(State s, bool ahead, double p1_between = 0) {
  Sensitivities out;
  LookAhead look;
  out.said = test::stdout_of(
      [&] {
        if (ahead) {
          integrate_ahead(s, look, s.calc, s.stepat);
          if (p1_between != 0) {
            // Another integration at other parameters before the pass.
            s.p[1] = s.pold[1] = p1_between;
            rkg(s, s.calc, s.stepat);
          }
        } else {
          if (p1_between != 0) s.p[1] = s.pold[1] = p1_between;
          rkg(s, s.calc, s.stepat);
        }
        try {
          jacobian_ahead(s, look, s.stepat, s.calc, s.ybase, s.pold.data(), s.sens, s.sens_keep, s.wt);
        } catch (const MathError&) {
          out.trapped = true;
        }
      });
  out.calc = s.calc;
  out.sens = s.sens;
  out.sens_keep = s.sens_keep;
  out.ybase = s.ybase;
  std::memcpy(out.p, s.p.data(), sizeof out.p);
  return out;
}

void expect_same(const Sensitivities& a, const Sensitivities& b) {
  EXPECT_EQ(a.trapped, b.trapped);
  EXPECT_EQ(a.said, b.said);
  EXPECT_TRUE(same_table(a.calc, b.calc));
  EXPECT_TRUE(same_table(a.sens, b.sens));
  EXPECT_TRUE(same_table(a.sens_keep, b.sens_keep));
  EXPECT_TRUE(same_table(a.ybase, b.ybase));
  for (int j = 0; j <= 20; ++j) EXPECT_TRUE(same_bits(a.p[j], b.p[j])) << "p" << j;
}

TEST(LookAhead, SensitivitiesFromItEqualTheSerialOnes) {
  State s = exchange_problem(0.5);
  State wide = s;
  wide.threads = kWave;
  LookAhead look;
  integrate_ahead(wide, look, wide.calc, wide.stepat);
  EXPECT_TRUE(look.ready);
  expect_same(after(s, false), after(wide, true));
}

TEST(LookAhead, NotRunWhenTheTasksExceedTheThreads) {
  State s = exchange_problem(0.5);
  s.threads = kWave - 1;
  LookAhead look;
  integrate_ahead(s, look, s.calc, s.stepat);
  EXPECT_FALSE(look.ready);
}

TEST(LookAhead, OtherParametersGetAPassOfTheirOwn) {
  State s = exchange_problem(0.5);
  State wide = s;
  wide.threads = kWave;
  expect_same(after(s, false, 0.7), after(wide, true, 0.7));
}

TEST(LookAhead, ATrapInALookAheadColumnIsLeftToThePass) {
  // p2 = 0: the integration goes through (NaN flows on), the column of p2
  // traps.  The integration must end without a word, as the serial one
  // does, and the pass after it trap as the serial pass.
  State s = exchange_problem(0);
  State wide = s;
  wide.threads = kWave;
  const Sensitivities serial = after(s, false), ahead = after(wide, true);
  EXPECT_TRUE(serial.trapped);
  EXPECT_EQ(serial.said, "\nMathematical error. Break.\nDomain error : sqrt -0.600000\n");
  expect_same(serial, ahead);
}

// One condition of the exchange model on one thread (the first of
// exchange_problem, its p2, p3 and totals x5, x6 as given), in the serial
// program's order.
State exchange_one(double p2, double p3, double x5, double x6) {
  State s;
  s.model = &test::unit_model();
  s.m = 6;
  s.n = 3;
  s.nc = 1;
  s.nx = 3;
  s.obx[1] = 1;
  s.obx[2] = 3;
  s.obx[3] = 4;
  s.nt = s.pnt[1] = 3;
  s.lsm = 2;
  alloc_observed(s);
  alloc_design(s);
  alloc_sampling(s);
  s.dt[1] = 0.05;
  s.nn[1] = 40;
  const double x0[7] = {0, 0.4, 0.1, 99999, 99999, x5, x6};
  for (int a = 1; a <= 6; ++a) s.x0[1][a] = x0[a];
  s.fnt = 1;
  const long long steps[] = {0, 0, 7, 39};
  for (int K = 1; K <= s.nt; ++K) {
    s.stepat[K] = steps[K];
    for (int i = 1; i <= s.nx; ++i) {
      s.obs[i][K] = 0.2 * i + 0.01 * K;
      s.wt[i][K] = 1;
    }
  }
  const double p[4] = {0, 0.8, p2, p3};
  for (int j = 1; j <= s.n; ++j) s.p[j] = s.pold[j] = p[j];
  s.d = 0.000001;
  s.threads = 1;
  s.lockstep = 1;
  return s;
}

TEST(LookAhead, OneTrajectoryOnOneThreadTakesTwoColumnsBesideIt) {
  // A constant of 0 with a total of 2e5: the integration goes through (NaN
  // flows on), the constant's column traps.  Taken beside the integration
  // (p2's: the second free column), it is left to the pass; among the
  // columns the pass integrates after the look-ahead (p3's, the third), it
  // ends the pass as the serial one.
  struct Case {
    const char* what;
    double p2, p3, x5, x6;
    bool hold_p1, trapped, ready;
    int columns;
  } cases[] = {{"no trap", 0.5, 0.6, 2.0, 0.75, false, false, true, 2},
               {"no trap, p1 held: every column beside", 0.5, 0.6, 2.0, 0.75, true, false, true, 2},
               {"trap in a later column", 0.5, 0, 2.0, 200000.0, false, true, true, 2},
               {"trap in a column beside", 0, 0.6, 200000.0, 0.75, false, true, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    State s = exchange_one(c.p2, c.p3, c.x5, c.x6);
    s.fixed[1] = c.hold_p1;
    State ahead = s;
    ahead.lockstep = 0;
    LookAhead look;
    State probe = ahead;
    test::stdout_of([&] { integrate_ahead(probe, look, probe.calc, probe.stepat); });
    EXPECT_EQ(look.ready, c.ready);
    if (look.ready) {
      EXPECT_EQ(look.columns, c.columns);
    }
    const Sensitivities serial = after(s, false), from_ahead = after(ahead, true);
    EXPECT_EQ(serial.trapped, c.trapped);
    if (c.trapped) {
      EXPECT_EQ(serial.said, "\nMathematical error. Break.\nDomain error : sqrt -0.600000\n");
    }
    expect_same(serial, from_ahead);
  }
}

TEST_P(ParallelPass, IntegrationCheckEqualsTheSerialOne) {
  // The runs at dt and at dt/2 share one pass of 2 * nc tasks.
  State serial = exchange_problem(0.5);
  for (int j = 1; j <= 3; ++j) serial.pcur[j] = serial.p[j];
  State parallel = run_on(serial, GetParam());
  const IntegrationCheck a = check_integration(serial, serial, serial.pcur.data(), 0.125);
  const IntegrationCheck b = check_integration(parallel, parallel, parallel.pcur.data(), 0.125);
  ASSERT_TRUE(a.made);
  EXPECT_TRUE(b.made);
  EXPECT_TRUE(same_table(a.calc, b.calc));
  EXPECT_EQ(a.residual, b.residual);
  EXPECT_TRUE(same_bits(a.max_change, b.max_change));
  EXPECT_TRUE(same_bits(a.relative, b.relative));
  EXPECT_EQ(a.condition, b.condition);
  EXPECT_GT(a.max_change, 0) << "the half step changes something";
  EXPECT_TRUE(same_table(serial.calc, parallel.calc)) << "the state's own calc is untouched";
}

// Lockstep groups of every width from 2 to 8, on one thread and on two:
// every member keeps the operations of its trajectory alone.  The problem's
// conditions end at different steps (40, 30, none, 25), so members leave
// their group and later tasks take their places.
struct Grouping {
  int threads;
  int width;
};

std::string grouping_name(const testing::TestParamInfo<Grouping>& info) {
  return "width_" + std::to_string(info.param.width) + "_on_" +
         std::to_string(info.param.threads);
}

class Lockstep : public testing::TestWithParam<Grouping> {
 protected:
  State grouped(const State& s) const { return run_on(s, GetParam().threads, GetParam().width); }
};

TEST_P(Lockstep, IntegrationEqualsTheSerialOne) {
  State serial = exchange_problem(0.5);
  State group = grouped(serial);
  rkg(serial, serial.calc, serial.stepat);
  rkg(group, group.calc, group.stepat);
  EXPECT_TRUE(same_table(serial.calc, group.calc));
}

TEST_P(Lockstep, SensitivitiesEqualTheSerialOnes) {
  State serial = exchange_problem(0.5);
  State group = grouped(serial);
  for (State* s : {&serial, &group}) {
    rkg(*s, s->calc, s->stepat);
    jacobian(*s, s->stepat, s->calc, s->ybase, s->pold.data(), s->sens, s->sens_keep, s->wt);
  }
  EXPECT_TRUE(same_table(serial.sens, group.sens));
  EXPECT_TRUE(same_table(serial.sens_keep, group.sens_keep));
  EXPECT_TRUE(same_table(serial.ybase, group.ybase));
  EXPECT_TRUE(same_table(serial.calc, group.calc));
  for (int j = 0; j <= 20; ++j) EXPECT_TRUE(same_bits(serial.p[j], group.p[j])) << "p" << j;
}

TEST_P(Lockstep, TrapInALaterColumnEndsAsTheSerialPass) {
  const State serial = exchange_problem(0);
  expect_trap_as_serial(serial, grouped(serial));
}

TEST_P(Lockstep, TrapInALaterMemberAfterAnotherHasLeft) {
  // Condition 1 takes 5 steps, condition 2 40; condition 3 traps where it
  // starts (x5 = 2e5 with p2 < 0).  In a group of two, condition 1 leaves
  // after its fifth step, and condition 3, taking its place beside
  // condition 2, traps.  Serially conditions 1 and 2 are sampled, and
  // condition 4 keeps what calc held.
  State serial = exchange_problem(-0.000001);
  const double x5[5] = {0, 2.0, 1.0, 200000.0, 0.5};
  const long long nn[5] = {0, 5, 40, 30, 25};
  for (int k = 1; k <= 4; ++k) {
    serial.x0[k][5] = x5[k];
    serial.nn[k] = nn[k];
  }
  const long long steps[] = {0, 0, 2, 4, 5, 30, 45, 75, 95};
  for (int K = 1; K <= serial.nt; ++K) serial.stepat[K] = steps[K];
  State group = grouped(serial);
  std::string said[2];
  State* runs[2] = {&serial, &group};
  for (int r = 0; r < 2; ++r) {
    State& s = *runs[r];
    EXPECT_THROW(test::stdout_of([&] { rkg(s, s.calc, s.stepat); }, &said[r]), MathError);
  }
  EXPECT_EQ(said[0], "\nMathematical error. Break.\nDomain error : sqrt -0.600000\n");
  EXPECT_EQ(said[1], said[0]);
  EXPECT_TRUE(same_table(serial.calc, group.calc));
  EXPECT_NE(serial.calc[1][5], -1000 - 1 - 0.5 * 5) << "condition 2 was sampled";
  EXPECT_EQ(group.calc[1][7], -1000 - 1 - 0.5 * 7) << "condition 4 was not integrated";
}

TEST_P(Lockstep, IntegrationCheckEqualsTheSerialOne) {
  State serial = exchange_problem(0.5);
  for (int j = 1; j <= 3; ++j) serial.pcur[j] = serial.p[j];
  const State group = grouped(serial);
  const IntegrationCheck a = check_integration(serial, serial, serial.pcur.data(), 0.125);
  const IntegrationCheck b = check_integration(group, group, group.pcur.data(), 0.125);
  ASSERT_TRUE(a.made);
  EXPECT_TRUE(b.made);
  EXPECT_TRUE(same_table(a.calc, b.calc));
  EXPECT_EQ(a.residual, b.residual);
  EXPECT_TRUE(same_bits(a.max_change, b.max_change));
  EXPECT_EQ(a.condition, b.condition);
}

TEST_P(Lockstep, LookAheadEqualsTheSerialPass) {
  State s = exchange_problem(0.5);
  State wide = run_on(s, kWave, GetParam().width);
  expect_same(after(s, false), after(wide, true));
}

std::vector<Grouping> groupings() {
  std::vector<Grouping> all;
  for (int threads : {1, 2})
    for (int width = 2; width <= kMaxLockstep; ++width) all.push_back({threads, width});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Widths, Lockstep, testing::ValuesIn(groupings()), grouping_name);

TEST(LockstepWidth, EachThreadTakesItsShareUpToFour) {
  EXPECT_EQ(lockstep_width(10, 1, 0), 4);
  EXPECT_EQ(lockstep_width(3, 1, 0), 3);
  EXPECT_EQ(lockstep_width(5, 1, 0), 3) << "rounds of equal width";
  EXPECT_EQ(lockstep_width(6, 1, 0), 3);
  EXPECT_EQ(lockstep_width(9, 1, 0), 3);
  EXPECT_EQ(lockstep_width(12, 2, 0), 3);
  EXPECT_EQ(lockstep_width(10, 15, 0), 1) << "a pass that fits the threads";
  EXPECT_EQ(lockstep_width(20, 15, 0), 2);
  EXPECT_EQ(lockstep_width(60, 15, 0), 4);
  EXPECT_EQ(lockstep_width(600, 15, 0), 4);
  EXPECT_EQ(lockstep_width(10, 15, 6), 6) << "forced";
}

INSTANTIATE_TEST_SUITE_P(Threads, ParallelPass, testing::Values(2, 3, 7), threads_name);

}  // namespace
}  // namespace vornak
