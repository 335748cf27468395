// The observed-data reader on files that break the format, and on valid
// files laid out in ways the format allows.
//
// Every requirement of the format is broken once, and the reader must name
// the problem exactly (the dialog prints it after "Data file <name> : " and
// asks for the name again) and leave the state as it was.
#include <gtest/gtest.h>

#include <string>

#include "driver/datafile.h"
#include "driver/state.h"

namespace vornak {
namespace {

struct Broken {
  const char* name;
  int wg1;
  int m;
  const char* text;
  const char* problem;
};

std::ostream& operator<<(std::ostream& os, const Broken& b) { return os << b.name; }

class BrokenFile : public ::testing::TestWithParam<Broken> {};

TEST_P(BrokenFile, IsRejectedWithItsProblem) {
  const Broken& b = GetParam();
  State s;
  s.wg1 = b.wg1;
  s.m = b.m;
  s.n = 3;
  EXPECT_EQ(parse_data(s, b.text), b.problem);
  // Nothing of a rejected file reaches the state.
  EXPECT_EQ(s.nx, 0);
  EXPECT_EQ(s.nc, 0);
  EXPECT_EQ(s.ncp, 0);
  EXPECT_EQ(s.nt, 0);
  EXPECT_EQ(s.pnt[1], 0);
  EXPECT_EQ(s.obx[1], 0);
  for (const Row& row : s.obs) EXPECT_TRUE(row.empty());
  for (const Row& row : s.wt) EXPECT_TRUE(row.empty());
}

// The items of a file, in order: nx nc ncp, obx[1..nx], nt, then per
// condition its ncp parameters, its point count and its points (time and nx
// values, each value followed by its divisor under weight type 3).
INSTANTIATE_TEST_SUITE_P(
    Format, BrokenFile,
    ::testing::Values(
        Broken{"ObservedColumnsZero", 1, 6, "0 1 0  1  1  1  0 1",
               "the number of observed columns 0 is outside 1..20"},
        Broken{"ObservedColumnsAboveLimit", 1, 6, "21 1 0  1  1  1  0 1",
               "the number of observed columns 21 is outside 1..20"},
        Broken{"ConditionsZero", 1, 6, "1 0 0  1  1  1  0 1",
               "the number of conditions 0 is outside 1..10"},
        Broken{"ConditionsAboveLimit", 1, 6, "1 11 0  1  1  1  0 1",
               "the number of conditions 11 is outside 1..10"},
        Broken{"ConditionParametersNegative", 1, 6, "1 1 -1  1  1  1  0 1",
               "the number of condition parameters -1 is outside 0..10"},
        Broken{"ConditionParametersAboveLimit", 1, 6, "1 1 11  1  1  1  0 1",
               "the number of condition parameters 11 is outside 0..10"},
        Broken{"ObservedVariableZero", 1, 6, "1 1 0  0  1  1  0 1",
               "observed column 1 names x[0], outside 1..6"},
        Broken{"ObservedVariableAboveM", 1, 6, "2 1 0  1 7  1  1  0 1 2",
               "observed column 2 names x[7], outside 1..6"},
        Broken{"ObservedVariableAboveSmallM", 1, 1, "1 1 0  2  1  1  0 1",
               "observed column 1 names x[2], outside 1..1"},
        Broken{"PointsZero", 1, 6, "1 1 0  1  0  0", "the number of data points 0 is below 1"},
        Broken{"PointsNegative", 1, 6, "1 1 0  1  -5  0",
               "the number of data points -5 is below 1"},
        // Two billion points in a file of a few bytes: rejected before any
        // table is sized by the count.
        Broken{"PointsTwoBillion", 1, 6, "1 1 0  1  2000000000  1  0 1",
               "the number of data points 2000000000 is more than the file holds"},
        Broken{"PointsBeyondInt", 1, 6, "1 1 0  1  99999999999  1  0 1",
               "the number of data points 2147483647 is more than the file holds"},
        // Two points need 2 * (1 + 2 * 1) items under user weights; 5 are left.
        Broken{"PointsMoreThanUserWeightedRecords", 3, 6, "1 1 0  1  2  2  0 1 1",
               "the number of data points 2 is more than the file holds"},
        Broken{"ConditionCountsBelowTotal", 1, 6, "1 2 0  1  3  1  0 1  1  1 2",
               "the conditions hold 2 data points, not 3"},
        Broken{"ConditionCountAboveTotal", 1, 6, "1 1 0  1  1  2  0 1  1 2",
               "condition 1 has 2 data points; the total is 1"},
        Broken{"SecondConditionCountAboveRest", 1, 6, "1 2 0  1  2  1  0 1  2  1 2  2 3",
               "condition 2 has 2 data points; the total is 2"},
        Broken{"ConditionCountNegative", 1, 6, "1 1 0  1  1  -1  0 1",
               "condition 1 has -1 data points; the total is 1"},
        Broken{"Empty", 1, 6, "", "the file ends early"},
        Broken{"OnlyBlankLines", 1, 6, "\r\n\r\n  \t\n", "the file ends early"},
        Broken{"EndsInCounts", 1, 6, "1 1", "the file ends early"},
        Broken{"EndsBeforePointTotal", 1, 6, "1 1 0  1", "the file ends early"},
        // The item count covers the records but not the condition parameter.
        Broken{"EndsInLastPoint", 1, 6, "1 1 1  1  1  0.5  1  0",
               "the file ends early"},
        Broken{"EndsBeforeLastDivisor", 3, 6, "1 1 1  1  1  0.5  1  0 2",
               "the file ends early"},
        Broken{"WordInCounts", 1, 6, "one 1 0  1  1  1  0 1",
               "it holds a non-number: one"},
        Broken{"RealAsCount", 1, 6, "1.5 1 0  1  1  1  0 1",
               "it holds a non-number: .5"},
        Broken{"WordInObservedVariables", 1, 6, "1 1 0  x1  1  1  0 1",
               "it holds a non-number: x1"},
        Broken{"WordAsConditionParameter", 1, 6, "1 1 1  1  1  pH  1  0 1",
               "it holds a non-number: pH"},
        Broken{"WordAsTime", 1, 6, "1 1 0  1  2  2  0 1  t1 2",
               "it holds a non-number: t1"},
        Broken{"WordAsValue", 1, 6, "1 1 0  1  2  2  0 1  1 n/a",
               "it holds a non-number: n/a"},
        Broken{"WordAsDivisor", 3, 6, "1 1 0  1  1  1  0 1 w",
               "it holds a non-number: w"},
        Broken{"ZeroDivisor", 3, 6, "2 1 0  1 2  2  2  0 1 1 2 0.5  1 3 2 4 0",
               "the divisor of observed column 2 at data point 2 is 0"},
        Broken{"NegativeZeroDivisor", 3, 6, "1 1 0  1  1  1  0 1 -0.0",
               "the divisor of observed column 1 at data point 1 is 0"},
        // Values a fit cannot use: not finite, or with a weight beyond the
        // range of a double (1/1e-320 is about 1e320).
        Broken{"NaNValue", 1, 6, "1 1 0  1  2  2  0 1  1 nan",
               "it holds a value that is not a finite number: nan"},
        Broken{"InfiniteTime", 1, 6, "1 1 0  1  2  2  0 1  -INF 2",
               "it holds a value that is not a finite number: -INF"},
        Broken{"ValueBeyondTheRange", 1, 6, "1 1 0  1  1  1  0 1e309",
               "it holds a value that is not a finite number: 1e309"},
        Broken{"NaNConditionParameter", 1, 6, "1 1 1  1  1  nan  1  0 1",
               "it holds a value that is not a finite number: nan"},
        Broken{"InfiniteDivisor", 3, 6, "1 1 0  1  1  1  0 1 infinity",
               "it holds a value that is not a finite number: infinity"},
        Broken{"RelativeWeightOverflows", 2, 6, "1 1 0  1  2  2  0 1  1 1e-320",
               "the weight 1/y of observed column 1 at data point 2 is beyond the range of a "
               "double: y = 1e-320"},
        Broken{"UserWeightOverflows", 3, 6, "2 1 0  1 2  1  1  0 1 1 2 -4e-309",
               "the weight 1/w of observed column 2 at data point 1 is beyond the range of a "
               "double: w = -4e-309"}),
    [](const ::testing::TestParamInfo<Broken>& info) { return std::string(info.param.name); });

// The example of the format: 2 observed columns (x1, x3), 1 condition with
// 1 parameter (0.5), 2 points: t = 0 (1.0, 0.0) and t = 1 (0.8, 0.1).
struct Layout {
  const char* name;
  const char* text;
};

std::ostream& operator<<(std::ostream& os, const Layout& l) { return os << l.name; }

class ValidLayout : public ::testing::TestWithParam<Layout> {};

TEST_P(ValidLayout, ReadsTheSameNumbers) {
  State s;
  s.wg1 = 1;
  s.m = 6;
  s.n = 3;
  ASSERT_EQ(parse_data(s, GetParam().text), "");
  EXPECT_EQ(s.nx, 2);
  EXPECT_EQ(s.nc, 1);
  EXPECT_EQ(s.ncp, 1);
  EXPECT_EQ(s.obx[1], 1);
  EXPECT_EQ(s.obx[2], 3);
  EXPECT_EQ(s.nt, 2);
  EXPECT_EQ(s.zc[1][1], 0.5);
  EXPECT_EQ(s.pnt[1], 2);
  ASSERT_EQ(s.obs[0].size(), 3u);
  EXPECT_EQ(s.obs[0][1], 0.0);
  EXPECT_EQ(s.obs[0][2], 1.0);
  EXPECT_EQ(s.obs[1][1], 1.0);
  EXPECT_EQ(s.obs[1][2], 0.8);
  EXPECT_EQ(s.obs[2][1], 0.0);
  EXPECT_EQ(s.obs[2][2], 0.1);
  derive_data(s);
  for (int i = 1; i <= 2; ++i)
    for (int K = 1; K <= 2; ++K) EXPECT_EQ(s.wt[i][K], 1.0) << i << "," << K;
}

INSTANTIATE_TEST_SUITE_P(
    Format, ValidLayout,
    ::testing::Values(
        Layout{"OneRecordPerLine", "2 1 1\n1 3\n2\n0.5\n2\n0 1.0 0.0\n1.0 0.8 0.1\n"},
        Layout{"CrLf", "2 1 1\r\n1 3\r\n2\r\n0.5\r\n2\r\n0 1.0 0.0\r\n1.0 0.8 0.1\r\n"},
        Layout{"CrLfWithoutFinalLineEnd", "2 1 1\r\n1 3\r\n2\r\n0.5\r\n2\r\n0 1.0 0.0\r\n1.0 0.8 0.1"},
        Layout{"OneLine", "2 1 1 1 3 2 0.5 2 0 1.0 0.0 1.0 0.8 0.1"},
        Layout{"OneLineWithTabsAndCrLf", "2\t1\t1\t1\t3\t2\t0.5\t2\t0\t1.0\t0.0\t1.0\t0.8\t0.1\r\n"},
        Layout{"EveryItemOnItsOwnLine",
               "2\n1\n1\n1\n3\n2\n0.5\n2\n0\n1.0\n0.0\n1.0\n0.8\n0.1\n"},
        Layout{"BlankLinesAndLeadingSpace",
               "\n\n   2 1 1\n\n  1 3\n\n2\n0.5\n2\n\n0 1.0 0.0\n\n1.0 0.8 0.1\n\n\n"},
        Layout{"OtherNumberForms", "2 1 1 +1 3 2 5e-1 2 0 1 0. 1e0 .8 1E-1"}),
    [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

// The weights of the example under the other two weight types.  Type 2: the
// smallest non-zero |y| is 0.1, so y = 1.0, 0.8, 0.0, 0.1 weigh 1, 1.25, 10,
// 10.  Type 3 with divisors 0.5 and -2 at the first point (and 4, 1 at the
// second): |1/w| = 2, 0.5, 0.25, 1.
TEST(DataFileWeights, RelativeWeights) {
  State s;
  s.wg1 = 2;
  s.m = 6;
  ASSERT_EQ(parse_data(s, "2 1 1\r\n1 3\r\n2\r\n0.5\r\n2\r\n0 1.0 0.0\r\n1.0 0.8 0.1\r\n"), "");
  derive_data(s);
  EXPECT_EQ(s.wt[1][1], 1.0);
  EXPECT_EQ(s.wt[1][2], 1.25);
  EXPECT_EQ(s.wt[2][1], 10.0);
  EXPECT_EQ(s.wt[2][2], 10.0);
}

TEST(DataFileWeights, UserDivisorsOnOneLine) {
  State s;
  s.wg1 = 3;
  s.m = 6;
  ASSERT_EQ(parse_data(s, "2 1 1 1 3 2 0.5 2 0 1.0 0.5 0.0 -2 1.0 0.8 4 0.1 1"), "");
  EXPECT_EQ(s.obs[1][1], 1.0);
  EXPECT_EQ(s.obs[2][1], 0.0);
  EXPECT_EQ(s.obs[1][2], 0.8);
  EXPECT_EQ(s.obs[2][2], 0.1);
  derive_data(s);
  EXPECT_EQ(s.wt[1][1], 2.0);
  EXPECT_EQ(s.wt[2][1], 0.5);
  EXPECT_EQ(s.wt[1][2], 0.25);
  EXPECT_EQ(s.wt[2][2], 1.0);
}

// The smallest values whose weights still fit are taken: 1/y of 1e-308 is
// 1e308.  Under weight type 1 a tiny value weighs 1 and is not refused.
TEST(DataFileWeights, TinyValuesWhoseWeightsFit) {
  State s;
  s.wg1 = 2;
  s.m = 6;
  ASSERT_EQ(parse_data(s, "1 1 0  1  2  2  0 1e-308  1 -1e-308"), "");
  derive_data(s);
  EXPECT_EQ(s.wt[1][1], 1e308);
  EXPECT_EQ(s.wt[1][2], 1e308);
  State t;
  t.wg1 = 1;
  t.m = 6;
  EXPECT_EQ(parse_data(t, "1 1 0  1  1  1  0 1e-320"), "");
}

// Where a refused file's problem was found, and the likely cause of a
// number beyond the range.
TEST(DataFileDetail, NonFiniteValuesAreNamedWithTheirLine) {
  State s;
  s.wg1 = 1;
  s.m = 6;
  std::string detail;
  EXPECT_EQ(parse_data(s, "1 1 0\n1\n3\n3\n0 1\n1 nan\n2 3\n", &detail),
            "it holds a value that is not a finite number: nan");
  EXPECT_EQ(detail, "Data file , line 6: it holds a value that is not a finite number: nan.\n");
  EXPECT_EQ(parse_data(s, "1 1 0\n1\n2\n2\n0 1\n# note\n1 2e400\n", &detail),
            "it holds a value that is not a finite number: 2e400");
  EXPECT_EQ(detail,
            "Data file , line 7: it holds a value that is not a finite number: 2e400.\n"
            "  Likely cause: 2e400 is beyond the largest double, about 1.8e308.\n");
  s.wg1 = 2;
  EXPECT_EQ(parse_data(s, "1 1 0\n1\n2\n2\n0 1\n1 1e-310\n", &detail),
            "the weight 1/y of observed column 1 at data point 2 is beyond the range of a "
            "double: y = 1e-310");
  EXPECT_EQ(detail.substr(0, 19), "Data file , line 6:");
}

// Numbers after the declared points are read past with a warning that
// names the line of the first; notes in words are not warned about.
TEST(DataFileDetail, LeftoverNumbersAreNamed) {
  State s;
  s.wg1 = 1;
  s.m = 6;
  std::string detail;
  EXPECT_EQ(parse_data(s, "1 1 0\n1\n2\n2\n0 1\n1 2\n# more\n2 3\n3 4 x\n", &detail), "");
  EXPECT_EQ(detail,
            "Warning: data file , line 8: 4 numbers after the last data point are not read; "
            "check the numbers of data points.\n");
  EXPECT_EQ(s.nt, 2);
  State t;
  t.wg1 = 1;
  t.m = 6;
  detail.clear();
  EXPECT_EQ(parse_data(t, "1 1 0\n1\n1\n1\n0 1\nmeasured by hand\nlast 7\n", &detail), "");
  EXPECT_EQ(detail,
            "Warning: data file , line 7: 1 number after the last data point is not read; "
            "check the numbers of data points.\n");
  State u;
  u.wg1 = 1;
  u.m = 6;
  detail.clear();
  EXPECT_EQ(parse_data(u, "1 1 0\n1\n1\n1\n0 1\nmeasured by hand\n", &detail), "");
  EXPECT_EQ(detail, "");
}

}  // namespace
}  // namespace vornak
