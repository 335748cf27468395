// The fit as a function of a problem built in code, with no dialog: the
// linear test model's x1 decays as exp(-p1 t), and one Gill step multiplies
// it by exactly the Taylor polynomial R(p1 h), so the data made from R are
// fitted without residual and the sum of squares at any p is known.
#include "engine/fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "linear_model.h"

namespace vornak {
namespace {

using test::decayed;
using test::kPoints;
using test::kTruth;
using test::kX1;
using test::linear_problem;

FitSettings settings(int lsm) {
  FitSettings set;
  set.lsm = lsm;
  set.maxloop = 100;
  set.conv_ss = 1e-5;
  set.conv_p = 1e-4;
  set.damp = 1;
  return set;
}

// The sum of squares at p, from the data and R alone.
long double ss_at(const Problem& pb, long double p) {
  long double ss = 0;
  int K = 1;
  for (int k = 1; k <= 2; ++k) {
    for (int l = 1; l <= kPoints[k]; ++l, ++K) {
      const long double r = pb.obs[1][K] - decayed(kX1[k], p, 16 * l);
      ss += r * r;
    }
  }
  return ss;
}

// Counts what the fit tells, and stops it after `stop_after` loops (0: never).
class Watch : public FitObserver {
 public:
  explicit Watch(int stop_after = 0) : stop_after_(stop_after) {}
  void started(double ss) override { start_ss = ss; }
  bool accepted(int n, const double*, const double* pcur, double, int loop, int) override {
    EXPECT_EQ(n, 1);
    last_p = pcur[1];
    loops = loop;
    return stop_after_ == 0 || loop < stop_after_;
  }
  void pass_begins(const char*, long long steps) override {
    ++passes;
    EXPECT_GT(steps, 0);
  }
  void pass_ends() override { --passes; }
  double start_ss = -1;
  double last_p = 0;
  int loops = 0;
  int passes = 0;  // begun and not ended

 private:
  int stop_after_;
};

struct FitCase {
  const char* name;
  int lsm;
};

class FitOfProblem : public testing::TestWithParam<FitCase> {};

std::ostream& operator<<(std::ostream& os, const FitCase& c) { return os << c.name; }

TEST_P(FitOfProblem, ConvergesToTheRateThatMadeTheData) {
  const Problem pb = linear_problem();
  const FitSettings set = settings(GetParam().lsm);
  const ExecPolicy pol;
  const double start[kPSlots] = {0, 0.3};
  Watch watch;
  const FitSummary r = fit(pb, set, pol, start, watch);
  EXPECT_EQ(r.end, FitEnd::kConverged);
  EXPECT_NEAR(r.p[1], kTruth, 1e-6);
  EXPECT_LT(r.ss, 1e-20);
  EXPECT_TRUE(r.ss_finite);
  EXPECT_EQ(r.rank, 1);
  EXPECT_EQ(r.perm[1], 1);
  EXPECT_EQ(r.initial_p[1], 0.3);
  // The start's ss as the data and R give it; every accepted loop told.
  EXPECT_NEAR(watch.start_ss, static_cast<double>(ss_at(pb, 0.3)), 1e-12 * watch.start_ss);
  EXPECT_EQ(watch.loops, r.loop - 1);
  EXPECT_EQ(watch.last_p, r.p[1]);
  EXPECT_EQ(watch.passes, 0);
  // The unscaled variance 1 / (J^T J) of the converged factor: R is 1x1.
  EXPECT_NEAR(r.cov[1][1], 1 / (r.r[1][1] * r.r[1][1]), 1e-12 * r.cov[1][1]);
  if (GetParam().lsm == 1) {
    EXPECT_TRUE(std::isnan(r.lambda));
  }
}

TEST_P(FitOfProblem, TheSameOnTheCallersTablesAndOnItsOwn) {
  const Problem pb = linear_problem();
  const FitSettings set = settings(GetParam().lsm);
  ExecPolicy pol;
  const double start[kPSlots] = {0, 0.3};
  FitObserver quiet;
  const FitSummary own = fit(pb, set, pol, start, quiet);
  FitTables w;
  size_fit_tables(pb, set, w);
  pol.threads = 2;
  pol.par_min_steps = 0;  // every pass of two or more tasks in parallel
  const FitSummary given = fit(pb, set, pol, start, w, quiet);
  ASSERT_EQ(own.p.size(), given.p.size());
  EXPECT_EQ(std::memcmp(own.p.data(), given.p.data(), own.p.size() * sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(&own.ss, &given.ss, sizeof own.ss), 0);
  EXPECT_EQ(own.loop, given.loop);
  ASSERT_EQ(w.pcur.size(), given.p.size());
  EXPECT_EQ(std::memcmp(w.pcur.data(), given.p.data(), given.p.size() * sizeof(double)), 0);
}

TEST_P(FitOfProblem, TheObserverStopsIt) {
  const Problem pb = linear_problem();
  const FitSettings set = settings(GetParam().lsm);
  const double start[kPSlots] = {0, 0.3};
  Watch watch(1);
  const FitSummary r = fit(pb, set, ExecPolicy(), start, watch);
  EXPECT_EQ(r.end, FitEnd::kStopped);
  EXPECT_STREQ(end_word(r.end), "stopped");
  EXPECT_EQ(r.loop, 2);
  EXPECT_EQ(watch.loops, 1);
  EXPECT_EQ(r.p[1], watch.last_p);
}

// Halts the fit at the `halt_at`-th time it asks, and counts the passes.
class Halt : public FitObserver {
 public:
  explicit Halt(int halt_at) : halt_at_(halt_at) {}
  void pass_begins(const char*, long long) override { ++begun; }
  bool accepted(int, const double*, const double*, double, int, int) override {
    ++loops;
    return true;
  }
  bool halted() override { return ++asked >= halt_at_; }
  int begun = 0, loops = 0, asked = 0;

 private:
  int halt_at_;
};

TEST_P(FitOfProblem, TheObserverHaltsItBetweenPasses) {
  // The start's integration, then the first loop's sensitivities and its
  // trial: asked after each pass of the loop, the fit ends there.
  const Problem pb = linear_problem();
  const FitSettings set = settings(GetParam().lsm);
  const double start[kPSlots] = {0, 0.3};
  for (int halt_at : {1, 2}) {
    Halt halt(halt_at);
    const FitSummary r = fit(pb, set, ExecPolicy(), start, halt);
    EXPECT_EQ(r.end, FitEnd::kStopped) << halt_at;
    EXPECT_EQ(halt.asked, halt_at);
    EXPECT_EQ(halt.begun, 1 + halt_at) << "a pass after the halt";
    EXPECT_EQ(halt.loops, 0);
    EXPECT_EQ(r.loop, 1);
  }
}

TEST_P(FitOfProblem, AHeldParameterStaysAtItsStart) {
  const Problem pb = linear_problem();
  FitSettings set = settings(GetParam().lsm);
  set.fixed[1] = true;
  const double start[kPSlots] = {0, 0.3};
  FitObserver quiet;
  const FitSummary r = fit(pb, set, ExecPolicy(), start, quiet);
  EXPECT_EQ(r.end, FitEnd::kConverged);
  EXPECT_EQ(r.p[1], 0.3);
  EXPECT_EQ(r.rank, 0);
  EXPECT_NEAR(r.ss, static_cast<double>(ss_at(pb, 0.3)), 1e-12 * r.ss);
}

// More parameters than the dialog asks for: the model reads p1 alone, and
// the other 25 have no effect on it.  Held, or free under Damping
// Gauss-Newton (whose factorisation then takes p1 alone), they leave the
// fit of p1 as that of the one-parameter problem, bit for bit, on one thread
// and with every pass on two; they keep their start values.
TEST_P(FitOfProblem, TwentySixParametersFitAsTheOneTheModelReads) {
  constexpr int kN = 26;
  const Problem one = linear_problem();
  Problem many = linear_problem();
  many.n = kN;
  const FitSettings set = settings(GetParam().lsm);
  const double start_one[kPSlots] = {0, 0.3};
  std::vector<double> start(kN + 1, 0.0);
  start[1] = 0.3;
  for (int q = 2; q <= kN; ++q) start[q] = 1.0 + q;
  FitObserver quiet;
  const FitSummary want = fit(one, set, ExecPolicy(), start_one, quiet);
  ASSERT_EQ(want.end, FitEnd::kConverged);
  struct Case {
    bool hold_others;
    int threads;
  };
  for (const Case c : {Case{true, 1}, Case{true, 2}, Case{false, 1}, Case{false, 2}}) {
    if (!c.hold_others && GetParam().lsm == 2) continue;  // damping rows take every column
    FitSettings held = set;
    for (int q = 2; q <= kN; ++q) held.fixed[q] = c.hold_others;
    ExecPolicy pol;
    pol.threads = c.threads;
    pol.par_min_steps = 0;
    const FitSummary r = fit(many, held, pol, start.data(), quiet);
    const std::string what = std::string(c.hold_others ? "held" : "free") + " on " +
                             std::to_string(c.threads);
    EXPECT_EQ(r.end, want.end) << what;
    EXPECT_EQ(r.loop, want.loop) << what;
    EXPECT_EQ(r.rank, 1) << what;
    EXPECT_EQ(r.perm[1], 1) << what;
    EXPECT_EQ(std::memcmp(&r.p[1], &want.p[1], sizeof(double)), 0) << what;
    EXPECT_EQ(std::memcmp(&r.ss, &want.ss, sizeof(double)), 0) << what;
    EXPECT_EQ(std::memcmp(&r.cov[1][1], &want.cov[1][1], sizeof(double)), 0) << what;
    ASSERT_GE(r.p.size(), static_cast<std::size_t>(kN) + 1) << what;
    for (int q = 2; q <= kN; ++q) EXPECT_EQ(r.p[q], start[q]) << what << ", p" << q;
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, FitOfProblem,
                         testing::Values(FitCase{"DampingGaussNewton", 1},
                                         FitCase{"Marquardt", 2}),
                         [](const testing::TestParamInfo<FitCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vornak
