// The rules of the graphic data output that are pure functions: the output
// stride and the parsing of the selection answer.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "engine/schedule.h"
#include "report/grdata.h"

namespace vornak {
namespace {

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
