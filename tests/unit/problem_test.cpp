// The derived parts of a problem: the steps of each condition, the
// residual count, the weights and the sampling schedule, the step after
// which each data point is sampled.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <ostream>
#include <vector>

#include "core/problem.h"
#include "driver/state.h"

namespace vornak {
namespace {

struct Cond {
  double t0, dt;
  long long nn;
  std::vector<double> times;  // data times of the condition
};

State schedule_state(const std::vector<Cond>& conds) {
  State s;
  s.m = 1;
  s.nx = 1;
  s.nc = static_cast<int>(conds.size());
  for (const Cond& c : conds) s.nt += static_cast<int>(c.times.size());
  alloc_observed(s);
  alloc_sampling(s);
  int K = 1;
  for (int k = 1; k <= s.nc; ++k) {
    const Cond& c = conds[k - 1];
    s.t0[k] = c.t0;
    s.dt[k] = c.dt;
    s.nn[k] = c.nn;
    s.pnt[k] = static_cast<int>(c.times.size());
    for (double t : c.times) s.obs[0][K++] = t;
  }
  return s;
}

TEST(DeriveSchedule, DataTimeOverIntervalIsTruncated) {
  // 0.5/0.1 and 5/0.1 in extended precision lie just below 5 and 50.
  State s = schedule_state({{0, 0.1, 100, {0.0, 0.5, 5.0}}});
  EXPECT_EQ(derive_schedule(s).point, 0);
  EXPECT_EQ(s.stepat[1], 0);
  EXPECT_EQ(s.stepat[2], 4);
  EXPECT_EQ(s.stepat[3], 49);
  EXPECT_EQ(s.stepat[4], 0) << "end entry";
  EXPECT_EQ(s.nn[0], 100);
}

TEST(DeriveSchedule, LaterConditionsAreOffsetByTheStepsBeforeThem) {
  State s = schedule_state({{0, 0.5, 6, {1.0, 2.0}}, {3, 0.25, 8, {0.0, 1.5}}, {0, 1, 4, {3.0}}});
  EXPECT_EQ(derive_schedule(s).point, 0);
  EXPECT_EQ(s.stepat[1], 2);
  EXPECT_EQ(s.stepat[2], 4);
  EXPECT_EQ(s.stepat[3], 6 + 0);
  EXPECT_EQ(s.stepat[4], 6 + 6);
  EXPECT_EQ(s.stepat[5], 14 + 3);
  EXPECT_EQ(s.nn[0], 18);
}

TEST(DeriveSchedule, InitialTimeIsNotSubtracted) {
  State s = schedule_state({{5, 0.5, 10, {1.0}}});
  EXPECT_EQ(derive_schedule(s).point, 0);
  EXPECT_EQ(s.stepat[1], 2);
}

TEST(DeriveSchedule, DataTimeEqualToTheFinalTimeIsNotReachable) {
  // t0 = 0, tf = 1, dt = 0.1: nn = 9, and 1/0.1 also truncates to 9.
  State s = schedule_state({{0, 0.1, 9, {0.5, 1.0}}});
  EXPECT_EQ(derive_schedule(s).point, 2);
  EXPECT_EQ(s.stepat[2], 9);
}

TEST(DeriveSchedule, DecisionPointsNotAfterTheirPredecessorAreReportedAsUnreachable) {
  // Two data times within one computing interval: the second could never be
  // sampled, and the run is refused with the number of the first such point.
  State s = schedule_state({{0, 0.5, 10, {1.0}}, {0, 0.5, 10, {1.0, 1.2, 3.0}}});
  EXPECT_EQ(derive_schedule(s).point, 3);
  State later = schedule_state({{0, 0.5, 10, {2.0, 1.0}}});
  EXPECT_EQ(derive_schedule(later).point, 2);
}

TEST(DeriveSchedule, DecisionConditionWithoutStepsDoesNotShiftLaterConditions) {
  // A final time before the initial time gives a negative step count; the
  // integrator takes no step for that condition, so condition 3's point lies
  // 4 steps (condition 1) after the start, not 4 - 2.
  State s = schedule_state({{0, 1, 4, {}}, {0, 1, -2, {}}, {0, 1, 6, {1.0}}});
  EXPECT_EQ(derive_schedule(s).point, 0);
  EXPECT_EQ(s.stepat[1], 4 + 1);
  EXPECT_EQ(s.nn[0], 10);
}

// A problem given as a program gives it: counts, data with weight type 2,
// each condition's domain as typed; make_problem derives the rest.
struct Made {
  const char* name;
  std::vector<Cond> domains;  // t0, dt as typed; nn here is tf as typed
  std::vector<long long> nn;  // the steps expected, (tf - t0)/dt truncated
  std::vector<long long> stepat;
  int point, condition, index;  // the first point refused
};

std::ostream& operator<<(std::ostream& os, const Made& c) { return os << c.name; }

class MakeProblem : public testing::TestWithParam<Made> {};

TEST_P(MakeProblem, DerivesStepsScheduleResidualsAndWeights) {
  const Made& c = GetParam();
  Problem pb;
  pb.m = 1;
  pb.nx = 2;
  pb.wg1 = 2;
  pb.nc = static_cast<int>(c.domains.size());
  for (const Cond& d : c.domains) pb.nt += static_cast<int>(d.times.size());
  for (int i = 0; i <= pb.nx; ++i) pb.obs[i].assign(pb.nt + 1, 0.0);
  int K = 1;
  for (int k = 1; k <= pb.nc; ++k) {
    const Cond& d = c.domains[k - 1];
    pb.t0[k] = d.t0;
    pb.dt[k] = d.dt;
    pb.tf[k] = static_cast<double>(d.nn);
    pb.pnt[k] = static_cast<int>(d.times.size());
    for (double t : d.times) {
      pb.obs[0][K] = t;
      pb.obs[1][K] = -0.5 * K;  // weights 2/K
      pb.obs[2][K] = K == 2 ? 0.0 : 4.0;  // 1/4, and 1/ymin = 2 at the zero
      ++K;
    }
  }
  const SamplingFault fault = make_problem(pb);
  EXPECT_EQ(fault.point, c.point);
  EXPECT_EQ(fault.condition, c.condition);
  EXPECT_EQ(fault.index, c.index);
  EXPECT_EQ(static_cast<bool>(fault), c.point != 0);
  EXPECT_EQ(pb.tn, 2 * pb.nt);
  long long total = 0;
  for (int k = 1; k <= pb.nc; ++k) {
    EXPECT_EQ(pb.nn[k], c.nn[k - 1]) << "condition " << k;
    if (c.nn[k - 1] > 0) total += c.nn[k - 1];
  }
  EXPECT_EQ(pb.nn[0], total);
  ASSERT_EQ(pb.stepat.size(), c.stepat.size() + 2);
  for (std::size_t i = 0; i < c.stepat.size(); ++i) EXPECT_EQ(pb.stepat[i + 1], c.stepat[i]) << i;
  EXPECT_EQ(pb.stepat.back(), 0) << "end entry";
  for (int L = 1; L <= pb.nt; ++L) {
    EXPECT_DOUBLE_EQ(pb.wt[1][L], 2.0 / L) << L;
    EXPECT_EQ(pb.wt[2][L], L == 2 ? 2.0 : 0.25) << L;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Domains, MakeProblem,
    testing::Values(
        // (1 - 0)/0.1 in extended precision lies below 10: 9 steps; 0.5/0.1 gives 4.
        Made{"TruncatedSteps", {{0, 0.1, 1, {0.0, 0.5}}}, {9}, {0, 4}, 0, 0, 0},
        // Condition 2 starts after the 8 steps of condition 1 (t0 = 2 is not
        // subtracted from its times); its second point lies at its last step.
        Made{"SecondConditionRefusesItsLastStep",
             {{0, 0.5, 4, {1.0, 2.0}}, {2, 0.5, 4, {0.5, 2.0}}}, {8, 4}, {2, 4, 9, 12}, 4, 2, 2},
        // A domain without steps takes none and shifts nothing; its point is refused.
        Made{"NoSteps", {{0, 1, -1, {0.0}}, {0, 1, 3, {1.0}}}, {-1, 3}, {0, 1}, 1, 1, 1}));

// The two rules of a data point's step, with s = tau / dt in extended
// precision: truncation, and the nearest whole number when s lies within
// 1e-9 of it.  The quotients are worked out by hand: 0.03/0.001, 1/0.1 and
// 5/0.1 lie just below 30, 10 and 50; 29.9999999995 is 5e-10 short of 30,
// 29.999999998 and 30.000000002 are 2e-9 away from it.
TEST(DataStep, TruncateOrNearestWithinOneBillionth) {
  struct Case {
    double tau, dt;
    long long truncate, nearest;
  };
  const Case cases[] = {
      {0.03, 0.001, 29, 30},          {1, 0.1, 9, 10},
      {5, 0.1, 49, 50},               {0.5, 0.5, 1, 1},
      {0.25, 0.1, 2, 2},              {0.0305, 0.001, 30, 30},
      {0.0299999999995, 0.001, 29, 30}, {0.029999999998, 0.001, 29, 29},
      {0.030000000002, 0.001, 30, 30},  {-0.03, 0.001, -29, -30},
      {0, 0.1, 0, 0},                  {1, 0, 0, 0},
      {NAN, 0.1, 0, 0},               {1e300, 1e-300, INT_MAX, INT_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(data_step(c.tau, c.dt, DataSteps::kTruncate), c.truncate) << c.tau << " / " << c.dt;
    EXPECT_EQ(data_step(c.tau, c.dt, DataSteps::kNearest), c.nearest) << c.tau << " / " << c.dt;
  }
}

TEST(DeriveSchedule, NearestRuleTakesInstrumentTimesToTheirSteps) {
  // Times 0.01, 0.02, 0.03 with dt = 0.001: truncation puts 0.03 after 29
  // steps; the nearest rule after 30, and every later condition's points
  // keep their offset by the earlier conditions' steps.
  State s = schedule_state({{0, 0.001, 40, {0.01, 0.02, 0.03}}, {0, 0.001, 40, {0.03}}});
  EXPECT_EQ(derive_schedule(s).point, 0);
  EXPECT_EQ(s.stepat[3], 29);
  EXPECT_EQ(s.stepat[4], 40 + 29);
  s.data_steps = DataSteps::kNearest;
  EXPECT_EQ(derive_schedule(s).point, 0);
  EXPECT_EQ(s.stepat[1], 10);
  EXPECT_EQ(s.stepat[2], 20);
  EXPECT_EQ(s.stepat[3], 30);
  EXPECT_EQ(s.stepat[4], 40 + 30);
}

}  // namespace
}  // namespace vornak
