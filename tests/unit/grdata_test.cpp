// The rules of the graphic data output that are pure functions: the output
// stride, the steps it samples and the parsing of the selection answer.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "engine/schedule.h"
#include "report/grdata.h"

namespace vornak {
namespace {

// One row of the stride table: the whole number of computing steps of length dt that output_stride
// must give for an output interval. The generator at the end of the suite turns name into part of
// the test's name, so it must be unique and hold only letters, digits or underscores.
struct StrideCase {
  const char* name;
  double interval;
  double dt;
  long long stride;
};

class OutputStride : public testing::TestWithParam<StrideCase> {};

// ctest lists a case by its name, not by a dump of its bytes.
std::ostream& operator<<(std::ostream& os, const StrideCase& c) { return os << c.name; }

TEST_P(OutputStride, Stride) {
  const StrideCase& c = GetParam();
  EXPECT_EQ(output_stride(c.interval, c.dt), c.stride)
      << "interval " << c.interval << ", dt " << c.dt;
}

// The quotient is cut towards zero, so -0.35 / 0.1 = -3.5 gives -3, and a result of 0 becomes 1.
// In double 1.0 / 0.1 rounds to exactly 10; the expected 9 needs the quotient kept in higher
// precision until it is cut, since the stored 0.1 lies slightly above one tenth. Huge finite
// quotients are clamped to the int range, while infinite ones and NaN give 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputStride,
    testing::Values(StrideCase{"TwoAndAHalfIntervalsTruncateToTwo", 2.5 * 0.1, 0.1, 2},
                    StrideCase{"ExactTwoAndAHalf", 1.25, 0.5, 2},
                    StrideCase{"PointThreeOverPointOneLiesBelowThree", 0.3, 0.1, 2},
                    StrideCase{"OneOverPointOneLiesBelowTen", 1.0, 0.1, 9},
                    StrideCase{"QuarterOverEighth", 0.25, 0.125, 2},
                    StrideCase{"SmallerThanTheIntervalGivesOne", 0.05, 0.1, 1},
                    StrideCase{"ZeroGivesOne", 0.0, 0.1, 1},
                    StrideCase{"NegativeGivesNegative", -0.35, 0.1, -3},
                    StrideCase{"NegativeBelowOneIntervalGivesOne", -0.05, 0.1, 1},
                    StrideCase{"DecisionBeyondIntIsClampedToIntMax", 1e300, 0.1, INT_MAX},
                    StrideCase{"DecisionBelowIntIsClampedToIntMin", -1e300, 0.1, INT_MIN},
                    StrideCase{"DecisionNotANumberGivesOne", NAN, 0.1, 1},
                    StrideCase{"InfiniteIntervalGivesOne", INFINITY, 0.1, 1},
                    StrideCase{"ZeroComputingIntervalGivesOne", 0.5, 0.0, 1},
                    StrideCase{"MinusInfinityGivesOne", -INFINITY, 0.1, 1}),
    [](const testing::TestParamInfo<StrideCase>& info) { return std::string(info.param.name); });

struct StepsCase {
  const char* name;
  long long stride;
  long long nn;
  std::vector<long long> steps;
};

// Not named StrideSteps, because that name in this inner namespace would hide the type the test
// body uses.
class StrideStepsOf : public testing::TestWithParam<StepsCase> {};

// Must stay in the namespace of StepsCase, where gtest finds it by argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const StepsCase& c) { return os << c.name; }

// The steps before which a line is written, walked as the graphic data and
// the curves walk them.
TEST_P(StrideStepsOf, Steps) {
  const StepsCase& c = GetParam();
  std::vector<long long> steps;
  // With stride 4 and 10 steps this collects 0, 4 and 8, then stops at 12. A negative stride ends
  // the walk only if advance() still moves next() to the bound or past it.
  for (StrideSteps due(c.stride, c.nn); due.next() < (c.nn > 0 ? c.nn : 0); due.advance())
    steps.push_back(due.next());
  EXPECT_EQ(steps, c.steps) << "stride " << c.stride << ", " << c.nn << " steps";
}

// The third step of the clamped case, 2 * INT_MAX, no longer fits an int, so the count has to be
// kept in long long.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrideStepsOf,
    testing::Values(
        StepsCase{"NotTheStateAfterTheLastStep", 4, 12, {0, 4, 8}},
        StepsCase{"StrideNotDividingTheSteps", 4, 10, {0, 4, 8}},
        StepsCase{"StrideOfOneEveryStep", 1, 3, {0, 1, 2}},
        StepsCase{"StrideAsLongAsTheStepsTheFirstOnly", 5, 5, {0}},
        StepsCase{"NegativeStrideTheFirstOnly", -3, 10, {0}},
        StepsCase{"ClampedStrideNoOverflow", INT_MAX, 3LL * INT_MAX, {0, INT_MAX, 2LL * INT_MAX}},
        StepsCase{"NoSteps", 1, 0, {}},
        StepsCase{"NegativeStepsNone", 1, -4, {}}),
    [](const testing::TestParamInfo<StepsCase>& info) { return std::string(info.param.name); });

// The list holds the numbers in the order typed; order, repeats and length all count in the
// comparison.
struct SelectionCase {
  const char* name;
  const char* answer;
  std::vector<int> list;
};

class ParseSelection : public testing::TestWithParam<SelectionCase> {};

// ctest lists a case by its name, not by a dump of its bytes.
std::ostream& operator<<(std::ostream& os, const SelectionCase& c) { return os << c.name; }

TEST_P(ParseSelection, List) {
  const SelectionCase& c = GetParam();
  EXPECT_EQ(parse_selection(c.answer), c.list) << "answer \"" << c.answer << "\"";
}

// Parsing keeps what was read before the first mismatch: in "1,,2" no number follows the first
// comma, so the 2 is lost. Values are not checked for range here, so 0 and -1 come through.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseSelection,
    testing::Values(
        SelectionCase{"TwoEntries", "1,3", {1, 3}},
        SelectionCase{"ZeroIsKeptForTheCheck", "2,0", {2, 0}},
        SelectionCase{"SameEntryTwice", "4,4", {4, 4}},
        SelectionCase{"SignsAreNumbers", "+2,-1", {2, -1}},
        SelectionCase{"LetterFirstGivesEmpty", "x", {}},
        SelectionCase{"StopsAtTheFirstCharacterOutsideThePattern", "1,2;3", {1, 2}},
        SelectionCase{"TrailingCommaEndsTheList", "5,", {5}},
        SelectionCase{"DoubleCommaEndsTheList", "1,,2", {1}},
        SelectionCase{"MoreThanTenKeepsTen", "1,2,3,4,5,6,7,8,9,10,11,12",
                      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}),
    [](const testing::TestParamInfo<SelectionCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace vornak
