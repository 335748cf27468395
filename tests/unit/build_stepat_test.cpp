// The sampling schedule: the step after which each data point is sampled.
#include <gtest/gtest.h>

#include <vector>

#include "driver/estimate.h"
#include "driver/state.h"
#include "test_support.h"

namespace vornak {
namespace {

struct Cond {
  double t0, dt;
  long long nn;
  std::vector<double> times;  // data times of the condition
};

State schedule_state(const std::vector<Cond>& conds) {
  State s;
  s.model = &test::unit_model();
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

TEST(BuildStepat, DataTimeOverIntervalIsTruncated) {
  // 0.5/0.1 and 5/0.1 in extended precision lie just below 5 and 50.
  State s = schedule_state({{0, 0.1, 100, {0.0, 0.5, 5.0}}});
  EXPECT_EQ(build_stepat(s), 0);
  EXPECT_EQ(s.stepat[1], 0);
  EXPECT_EQ(s.stepat[2], 4);
  EXPECT_EQ(s.stepat[3], 49);
  EXPECT_EQ(s.stepat[4], 0) << "end entry";
  EXPECT_EQ(s.nn[0], 100);
}

TEST(BuildStepat, LaterConditionsAreOffsetByTheStepsBeforeThem) {
  State s = schedule_state({{0, 0.5, 6, {1.0, 2.0}}, {3, 0.25, 8, {0.0, 1.5}}, {0, 1, 4, {3.0}}});
  EXPECT_EQ(build_stepat(s), 0);
  EXPECT_EQ(s.stepat[1], 2);
  EXPECT_EQ(s.stepat[2], 4);
  EXPECT_EQ(s.stepat[3], 6 + 0);
  EXPECT_EQ(s.stepat[4], 6 + 6);
  EXPECT_EQ(s.stepat[5], 14 + 3);
  EXPECT_EQ(s.nn[0], 18);
}

TEST(BuildStepat, InitialTimeIsNotSubtracted) {
  State s = schedule_state({{5, 0.5, 10, {1.0}}});
  EXPECT_EQ(build_stepat(s), 0);
  EXPECT_EQ(s.stepat[1], 2);
}

TEST(BuildStepat, DataTimeEqualToTheFinalTimeIsNotReachable) {
  // t0 = 0, tf = 1, dt = 0.1: nn = 9, and 1/0.1 also truncates to 9.
  State s = schedule_state({{0, 0.1, 9, {0.5, 1.0}}});
  EXPECT_EQ(build_stepat(s), 2);
  EXPECT_EQ(s.stepat[2], 9);
}

TEST(BuildStepat, DecisionPointsNotAfterTheirPredecessorAreReportedAsUnreachable) {
  // Two data times within one computing interval: the second could never be
  // sampled, and the run is refused with the number of the first such point.
  State s = schedule_state({{0, 0.5, 10, {1.0}}, {0, 0.5, 10, {1.0, 1.2, 3.0}}});
  EXPECT_EQ(build_stepat(s), 3);
  State later = schedule_state({{0, 0.5, 10, {2.0, 1.0}}});
  EXPECT_EQ(build_stepat(later), 2);
}

TEST(BuildStepat, DecisionConditionWithoutStepsDoesNotShiftLaterConditions) {
  // A final time before the initial time gives a negative step count; the
  // integrator takes no step for that condition, so condition 3's point lies
  // 4 steps (condition 1) after the start, not 4 - 2.
  State s = schedule_state({{0, 1, 4, {}}, {0, 1, -2, {}}, {0, 1, 6, {1.0}}});
  EXPECT_EQ(build_stepat(s), 0);
  EXPECT_EQ(s.stepat[1], 4 + 1);
  EXPECT_EQ(s.nn[0], 10);
}

}  // namespace
}  // namespace vornak
