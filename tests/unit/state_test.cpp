// The number of steps of a condition, as the dialog derives it from the
// typed time range: an extended-precision quotient truncated toward zero.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "console/ask.h"
#include "driver/dialog.h"
#include "console/input.h"
#include "driver/state.h"
#include "test_support.h"

namespace vornak {
namespace {

TEST(CalculationDomain, StepCountsOfTypedRangesAreTruncatedQuotients) {
  // A simulation without observed data, four conditions without condition
  // parameters; the answers stop at the first initial value.
  State s;
  s.model = &test::unit_model();
  Input in(
      "0 N subject 1 1 4 0\n"
      "0 1 0.1\n"    // (1 - 0)/0.1 lies just below 10
      "0 3 0.3\n"    // (3 - 0)/0.3 lies just above 10
      "0 10 0.5\n"   // exact
      "0 10 0.1\n");
  test::stdout_of([&] { EXPECT_THROW(run_dialog(s, in), InputEnded); });
  EXPECT_EQ(s.nn[1], 9);
  EXPECT_EQ(s.nn[2], 10);
  EXPECT_EQ(s.nn[3], 20);
  EXPECT_EQ(s.nn[4], 99);
}

TEST(CalculationDomain, InitialTimeIsSubtractedFromTheFinalTime) {
  State s;
  s.model = &test::unit_model();
  Input in("0 N subject 1 1 2 0\n 5 10 0.5\n 2 1 0.25\n");
  test::stdout_of([&] { EXPECT_THROW(run_dialog(s, in), InputEnded); });
  EXPECT_EQ(s.nn[1], 10);
  EXPECT_EQ(s.nn[2], -4) << "a final time before the initial time gives a negative count";
}

TEST(TruncateSteps, TruncatesTowardZero) {
  EXPECT_EQ(truncate_steps(9.999999999L), 9);
  EXPECT_EQ(truncate_steps(-2.5L), -2);
  EXPECT_EQ(truncate_steps(0.0L), 0);
}

TEST(TruncateSteps, FiniteQuotientsBeyondIntSaturateNonFiniteOnesGiveZero) {
  EXPECT_EQ(truncate_steps(1e30L), INT_MAX);
  EXPECT_EQ(truncate_steps(-1e30L), INT_MIN);
  EXPECT_EQ(truncate_steps(static_cast<long double>(INT_MAX) + 0.5L), INT_MAX);
  EXPECT_EQ(truncate_steps(static_cast<long double>(INT_MIN) - 0.5L), INT_MIN);
  // An infinite quotient comes from a zero interval: as INT_MAX steps it
  // would have a Simulation run for minutes without moving.
  EXPECT_EQ(truncate_steps(static_cast<long double>(INFINITY)), 0);
  EXPECT_EQ(truncate_steps(-static_cast<long double>(INFINITY)), 0);
  EXPECT_EQ(truncate_steps(static_cast<long double>(NAN)), 0);
}

TEST(TruncateSteps, CalculationDomainWithAZeroIntervalHasNoSteps) {
  State s;
  s.model = &test::unit_model();
  Input in("0 N subject 1 1 2 0\n 0 1 0\n 0 -1 0\n");
  test::stdout_of([&] { EXPECT_THROW(run_dialog(s, in), InputEnded); });
  EXPECT_EQ(s.nn[1], 0);
  EXPECT_EQ(s.nn[2], 0);
}

}  // namespace
}  // namespace vornak
