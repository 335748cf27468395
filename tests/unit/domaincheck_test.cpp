// The checks of the calculation domain against the data times: the points
// it never samples, with their cause, and the points off the steps.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "driver/state.h"
#include "driver/domaincheck.h"
#include "driver/estimate.h"
#include "test_support.h"

namespace vornak {
namespace {

State one_condition(double t0, double tf, double dt, const std::vector<double>& times) {
  State s;
  s.model = &test::unit_model();
  s.m = 1;
  s.nx = 1;
  s.nc = 1;
  s.nt = static_cast<int>(times.size());
  alloc_observed(s);
  alloc_sampling(s);
  s.t0[1] = t0;
  s.tf[1] = tf;
  s.dt[1] = dt;
  derive_steps(s, 1);
  s.pnt[1] = s.nt;
  for (int K = 1; K <= s.nt; ++K) s.obs[0][K] = times[K - 1];
  return s;
}

// Runs body and returns what it wrote to stderr. The first flush keeps earlier output out of the
// capture, the second pushes the body's own output into it before it is read.
std::string stderr_of(const std::function<void()>& body) {
  std::fflush(stderr);
  testing::internal::CaptureStderr();
  body();
  std::fflush(stderr);
  return testing::internal::GetCapturedStderr();
}

// One domain with its data times and the expected outcome. An empty said means that every point is
// reached. ask_again is true where another Final t or computing interval can help, and false where
// nothing is wrong or only the data file can be corrected.
struct Reach {
  const char* name;
  double t0, tf, dt;
  std::vector<double> times;
  bool ask_again;
  const char* said;  // what report_unreachable prints
};

// GoogleTest prints a parameter through this operator. The suite below passes no name generator,
// so its cases are numbered and the name appears only as the printed parameter.
std::ostream& operator<<(std::ostream& os, const Reach& c) { return os << c.name; }

class Unreachable : public testing::TestWithParam<Reach> {};

TEST_P(Unreachable, NamesEveryPointWithItsCause) {
  const Reach& c = GetParam();
  const State s = one_condition(c.t0, c.tf, c.dt, c.times);
  bool again = false;
  EXPECT_EQ(test::stdout_of([&] { again = report_unreachable(s, 1); }), c.said);
  EXPECT_EQ(again, c.ask_again);
  // The named points are exactly those the sampling schedule cannot reach.
  State t = s;
  EXPECT_EQ(!derive_schedule(t), std::string(c.said).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Causes, Unreachable,
    testing::Values(
        Reach{"AllReached", 0, 1, 0.25, {0.25, 0.5, 0.75}, false, ""},
        Reach{"DataTimeAtTheFinalTime", 0, 7.5, 0.5, {7, 7.5}, true,
              "Data point 2 of condition 1 (t = 7.5) is beyond the final time: make Final t "
              "larger than 8.\n"},
        Reach{"FinalTimeJustShortInBinary", 0, 4, 0.05, {4}, true,
              "Data point 1 of condition 1 (t = 4) is beyond the final time: make Final t "
              "larger than 4.\n"},
        // A final time typed as 0: every point in one line, with the final
        // time that reaches the last (3 steps of 0.25; 4 from Final t = 1).
        Reach{"ManyBeyondTheFinalTimeInOneLine", 0, 0, 0.25, {0.25, 0.5, 0.75}, true,
              "Data points 1 to 3 of condition 1 (3 points, the first at t = 0.25) are beyond "
              "the final time: make Final t larger than 1.\n"},
        // An interval typed 1000 times too long: the first point of each
        // cause is named, the rest counted.
        Reach{"ManyInOneStepAreCounted", 0, 5, 1, {0.2, 0.3, 0.4, 0.5, 7}, true,
              "Data point 2 of condition 1 (t = 0.3) is in the same step as the point before "
              "it: the computing interval 1 puts t = 0.2 and t = 0.3 in one step.\n"
              "Data point 5 of condition 1 (t = 7) is beyond the final time: make Final t "
              "larger than 8.\n"
              "  and 2 more data points of condition 1 for the causes above.\n"},
        Reach{"TwoTimesInOneStep", 0, 1, 0.1, {0.2, 0.3}, true,
              "Data point 2 of condition 1 (t = 0.3) is in the same step as the point before "
              "it: the computing interval 0.1 puts t = 0.2 and t = 0.3 in one step.\n"},
        Reach{"OutOfOrderIsNotAskedAgain", 0, 6, 0.25, {1.0, 0.5, 2}, false,
              "Data point 2 of condition 1 (t = 0.5) is out of order: it does not come after "
              "t = 1; put the points in time order in the data file.\n"},
        Reach{"BeforeTheInitialTime", 0, 1, 0.25, {-0.5, 0.5}, false,
              "Data point 1 of condition 1 (t = -0.5) is before the initial time (data times "
              "count from it); correct the data file.\n"},
        // 1 / 1e-300 steps is beyond what an int counts: the limit is the
        // step cap, not the final time; 1 / (2^31 - 2) = 4.6566128752e-10.
        Reach{"BeyondTheStepCap", 0, 2, 1e-300, {0, 1}, true,
              "Data point 2 of condition 1 (t = 1) lies beyond the 2147483647 steps a "
              "condition can take with the computing interval 1e-300: make the computing "
              "interval at least 4.656613e-10.\n"},
        Reach{"LargeDataTimeAgainstTheStepCap", 0, 2, 0.0625, {0.5, 1e308}, true,
              "Data point 2 of condition 1 (t = 1e+308) lies beyond the 2147483647 steps a "
              "condition can take with the computing interval 0.0625: make the computing "
              "interval at least 4.656613e+298.\n"},
        // 1e308 + 1.5e308 is beyond the largest double: no Final t reaches it.
        Reach{"BeyondTheLargestNumber", 1e308, 1.7e308, 1e300, {1.5e308}, false,
              "Data point 1 of condition 1 (t = 1.5e+308) cannot be reached: Initial t plus "
              "its time is beyond the largest number; correct the data file.\n"},
        // The step after the point, 2 * 1e308, is beyond the largest double.
        Reach{"NextStepBeyondTheLargestNumber", 0, 1.6e308, 1e308, {0.25, 1.5e308}, true,
              "Data point 2 of condition 1 (t = 1.5e+308) is beyond the final time, and the "
              "computing interval 1e+308 reaches it only beyond the largest number: make the "
              "computing interval smaller.\n"},
        // 1 / 0.25 = 4 steps: a domain of 5 steps, up to 1.25, reaches it.
        Reach{"FinalTimeInfinite", 0, INFINITY, 0.25, {0.5, 1}, true,
              "Final t of condition 1 is not a finite number (inf), so its calculation domain "
              "takes no steps: make Final t a number larger than 1.25.\n"},
        Reach{"FinalTimeNaN", 0, NAN, 0.25, {0.5, 1}, true,
              "Final t of condition 1 is not a finite number (nan), so its calculation domain "
              "takes no steps: make Final t a number larger than 1.25.\n"},
        Reach{"ZeroInterval", 0, 1, 0, {0.5}, true,
              "The calculation domain of condition 1 reaches none of its data points: Initial "
              "t must be a finite number and the computing interval a positive one.\n"}));

TEST(Unreachable, TheSuggestedFinalTimeIsTheLastThatFails) {
  // 7.5 / 0.5 is 15 steps: the point needs 16, and the final time 8 that
  // the message names (rounded up to six digits) reaches it.
  State s = one_condition(0, 7.5, 0.5, {7.5});
  // nn still holds the 15 steps derived from 7.5, so it is replaced together with tf: 8 / 0.5
  // gives 16, and the point's step 15 is now below it.
  s.tf[1] = 8;
  s.nn[1] = truncate_steps(8.0L / 0.5L);
  EXPECT_EQ(test::stdout_of([&] { report_unreachable(s, 1); }), "");
}

// The message rounds the interval up, which keeps the count under the cap: 1 / 4.656613e-10 is
// about 2147483589 steps, against a limit of 2147483647.
TEST(Unreachable, TheSuggestedIntervalIsWithinTheStepCap) {
  // The interval named for the point at t = 1 (and for 1e308) reaches it.
  State s = one_condition(0, 2, 4.656613e-10, {0, 1});
  EXPECT_EQ(test::stdout_of([&] { report_unreachable(s, 1); }), "");
  // The same ratio near the top of the double range: 0.5e298 falls in step 0 and 1e308 again at
  // about step 2147483589, while Final t stays finite.
  s = one_condition(0, 1.1e308, 4.656613e+298, {0.5e298, 1e308});
  EXPECT_EQ(test::stdout_of([&] { report_unreachable(s, 1); }), "");
}

// Covers a domain shorter than one interval (0.05 / 0.1 truncates to 0) and a negative interval (1
// / -0.1 gives a negative count). The last call has exactly one step, 0.1 / 0.1, and must stay
// silent.
TEST(NoSteps, ASimulationDomainWithoutStepsIsNamed) {
  EXPECT_EQ(stderr_of([&] { warn_no_steps(one_condition(0, 0.05, 0.1, {}), 1); }),
            "Warning: the calculation domain of condition 1 takes no steps (Initial t = 0, "
            "Final t = 0.05, computing interval 0.1): a simulation of it writes no values.\n");
  EXPECT_EQ(stderr_of([&] { warn_no_steps(one_condition(0, 1, -0.1, {}), 1); }),
            "Warning: the calculation domain of condition 1 takes no steps (Initial t = 0, "
            "Final t = 1, computing interval -0.1): a simulation of it writes no values.\n");
  EXPECT_EQ(stderr_of([&] { warn_no_steps(one_condition(0, 0.1, 0.1, {}), 1); }), "");
}

// 0.3 / 0.0625 = 4.8 truncates to step 4, so the time is 2 + 4 * 0.0625 = 2.25. The second point
// lies exactly on step 24 and gives 2 + 1.5 = 3.5. The initial time is added back, and binary
// fractions allow exact comparison.
TEST(SampledTime, IsTheStepBeforeTheDataTime) {
  const State s = one_condition(2, 6, 0.0625, {0.3, 1.5});
  EXPECT_EQ(sampled_time(s, 1, 1), 2.25);
  EXPECT_EQ(sampled_time(s, 1, 2), 3.5);
}


// Every time is a multiple of 0.25 and every interval a power of two that divides it, so the
// quotients are whole numbers without rounding.
TEST(OffStep, ExactBinaryStepsNeverWarn) {
  for (double dt : {0.25, 0.125, 0.0625, 0.03125}) {
    const State s = one_condition(0, 4, dt, {0.25, 0.5, 1, 2.75, 3.5});
    EXPECT_EQ(stderr_of([&] { warn_off_step(s); }), "") << "dt " << dt;
  }
}

// 0.3 / 0.0625 = 4.8 is sampled at step 4, t = 0.25, while 0.5 is exactly step 8 and is not
// listed. With 0.05 as stored, 0.3 / 0.05 falls just below 6 and truncates to 5; the next double
// below 0.05 gives 6.
TEST(OffStep, OnePointOffIsNamedWithItsStep) {
  const State s = one_condition(0, 2, 0.0625, {0.3, 0.5});
  EXPECT_EQ(stderr_of([&] { warn_off_step(s); }),
            "Warning: condition 1 has 1 data point off the computing steps; a point is compared "
            "with the state at the last step before its time:\n"
            "  t = 0.3 is compared with the state at t = 0.25\n"
            "  Use a computing interval that divides the data times, for example "
            "0.049999999999999996 (typed so: 0.05 itself is stored a little above its decimal "
            "value, and the times would fall just short of its steps).\n");
}

TEST(OffStep, AnExactDecimalSuggestionIsGivenAsItIs) {
  // Times 0.5 and 1.5 with dt = 0.3: 0.25 divides them and is exact.
  const State s = one_condition(0, 2, 0.3, {0.5, 1.5});
  const std::string err = stderr_of([&] { warn_off_step(s); });
  // The full stop and newline directly after 0.25 are part of the match: they show that no remark
  // about how to type the number follows.
  EXPECT_NE(err.find("for example 0.25.\n"), std::string::npos) << err;
}

// 1000.00005 / 1e-4 is 10000000.5 steps, so the point is sampled half a step early, at t = 1000.
TEST(OffStep, TimesThatDifferOnlyInLaterDigitsAreShownApart) {
  // A step of 1e-4 at t = 1000: six digits would print both as 1000.
  const State s = one_condition(0, 2000, 1e-4, {1000.00005});
  const std::string err = stderr_of([&] { warn_off_step(s); });
  EXPECT_NE(err.find("  t = 1000.00005 is compared with the state at t = 1000\n"),
            std::string::npos)
      << err;
}

}  // namespace
}  // namespace vornak
