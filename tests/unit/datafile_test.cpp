// The observed-data file: parsing the worked example in its layouts, the
// echo, and the weight table of each weight type.
#include <gtest/gtest.h>

#include <string>

#include "driver/datafile.h"
#include "driver/state.h"
#include "test_support.h"

namespace vornak {
namespace {

// nx = 2, nc = 1, ncp = 1; obx = (1, 3); nt = 2; condition 1: c1 = 0.5,
// 2 points: t = 0 with (1.0, 0.0), t = 1.0 with (0.8, 0.1).
constexpr char kOneLine[] = "2 1 1 1 3 2 0.5 2 0 1.0 0.0 1.0 0.8 0.1";
constexpr char kRecords[] = "2 1 1\n1 3\n2\n0.5\n2\n0 1.0 0.0\n1.0 0.8 0.1\n";
constexpr char kCrlf[] = "2 1 1\r\n1 3\r\n2\r\n0.5\r\n2\r\n0 1.0 0.0\r\n1.0 0.8 0.1\r\n";
constexpr char kTabs[] = "\t2\t1 1\n\n  1\t3 2\r\n 0.5 2 0   1.0 0.0 1.0\n0.8\n0.1";

State parsed(const std::string& text, int wg1) {
  State s;
  s.model = &test::unit_model();
  s.m = 3;
  s.n = 1;
  s.wg1 = wg1;
  const std::string problem = parse_data(s, text);
  EXPECT_EQ(problem, "");
  return s;
}

struct Layout {
  const char* name;
  const char* text;
};

class DataLayout : public testing::TestWithParam<Layout> {};

// ctest lists a case by its name, not by a dump of its bytes.
std::ostream& operator<<(std::ostream& os, const Layout& c) { return os << c.name; }

TEST_P(DataLayout, WorkedExample) {
  const State s = parsed(GetParam().text, 1);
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
}

INSTANTIATE_TEST_SUITE_P(Layouts, DataLayout,
                         testing::Values(Layout{"OneLine", kOneLine},
                                         Layout{"OneRecordPerLine", kRecords},
                                         Layout{"CrLf", kCrlf},
                                         Layout{"MixedWhiteSpace", kTabs}),
                         [](const testing::TestParamInfo<Layout>& info) {
                           return std::string(info.param.name);
                         });

TEST(DataFile, SeveralConditionsWithoutConditionParameters) {
  // ncp = 0: each condition block starts with its point count.
  const State s = parsed("1 2 0  2  3\n 1\n 0.5 4\n 2\n 1.5 5\n 2.5 6\n", 1);
  EXPECT_EQ(s.nc, 2);
  EXPECT_EQ(s.nt, 3);
  EXPECT_EQ(s.pnt[1], 1);
  EXPECT_EQ(s.pnt[2], 2);
  EXPECT_EQ(s.obx[1], 2);
  EXPECT_EQ(s.obs[0][3], 2.5);
  EXPECT_EQ(s.obs[1][3], 6.0);
}

TEST(DataFile, EchoOfTheWorkedExample) {
  const State s = parsed(kOneLine, 1);
  EXPECT_EQ(test::stdout_of([&] { echo_data(s); }),
            "Number of Condition : 1\n"
            "Number of Condition Parameter : 1\n"
            "Condition(1)\n"
            " c[1] = 0.500000, \n"
            "x[i]'s observed are 1,3,\n"
            "Data Points under Condition (1) : 2\n");
}

TEST(DataFile, EchoWithoutConditionParametersHasNoConditionHeaders) {
  const State s = parsed("2 2 0  1 2  2  1 0 1 2  1 3 4 5", 1);
  EXPECT_EQ(test::stdout_of([&] { echo_data(s); }),
            "Number of Condition : 2\n"
            "Number of Condition Parameter : 0\n"
            "x[i]'s observed are 1,2,\n"
            "Data Points under Condition (1) : 1\n"
            "Data Points under Condition (2) : 1\n");
}

TEST(Weights, NoneGivesOne) {
  State s = parsed(kOneLine, 1);
  derive_data(s);
  for (int i = 1; i <= 2; ++i)
    for (int K = 1; K <= 2; ++K) EXPECT_EQ(s.wt[i][K], 1.0) << i << "," << K;
}

TEST(Weights, ReciprocalOfYWithTheSmallestMagnitudeForZero) {
  // ymin = 0.1: y = 1.0 -> 1, 0.8 -> 1.25, 0.0 -> 1/ymin = 10, 0.1 -> 10.
  State s = parsed(kOneLine, 2);
  derive_data(s);
  EXPECT_DOUBLE_EQ(s.wt[1][1], 1.0);
  EXPECT_DOUBLE_EQ(s.wt[1][2], 1.25);
  EXPECT_DOUBLE_EQ(s.wt[2][1], 10.0);
  EXPECT_DOUBLE_EQ(s.wt[2][2], 10.0);
}

TEST(Weights, ReciprocalOfYTakesMagnitudesAndNeverAnYminAboveOne) {
  // Non-zero magnitudes 4 and 2.5 are all above 1: ymin stays 1, the zero
  // observation gets 1; a negative observation gets a positive weight.
  State s = parsed("1 1 0 1 3 3 0 4 1 -2.5 2 0", 2);
  derive_data(s);
  EXPECT_DOUBLE_EQ(s.wt[1][1], 0.25);
  EXPECT_DOUBLE_EQ(s.wt[1][2], 0.4);
  EXPECT_DOUBLE_EQ(s.wt[1][3], 1.0);
}

TEST(Weights, UsersDivisorsAreReadAfterEachValue) {
  // Weight type 3: a point reads time, y1, w1; divisors 0.5 and -2.
  State s = parsed("1 1 0 1 2 2 0 1.0 0.5 1 2.0 -2", 3);
  EXPECT_EQ(s.obs[1][1], 1.0);
  EXPECT_EQ(s.obs[1][2], 2.0);
  derive_data(s);
  EXPECT_EQ(s.wt[1][1], 2.0);
  EXPECT_EQ(s.wt[1][2], 0.5);
}

TEST(DataFile, BrokenFilesAreReportedAndLeaveTheStateAsItWas) {
  State s;
  s.model = &test::unit_model();
  s.m = 3;
  s.wg1 = 1;
  EXPECT_EQ(parse_data(s, "2 1 1 1 3 5 0.5 2 0 1.0 0.0 1.0 0.8 0.1"),
            "the number of data points 5 is more than the file holds");
  EXPECT_EQ(parse_data(s, "2 1 1 1 3 2 0.5 2 0 1.0 0.0 1.0 0.8"), "the file ends early");
  EXPECT_EQ(parse_data(s, "2 1 1 1 3 2 0.5 2 0 1.0 abc 1.0 0.8 0.1"),
            "it holds a non-number: abc");
  EXPECT_EQ(s.nx, 0);
  EXPECT_EQ(s.nt, 0);
}

TEST(DataFile, DecisionOnlyRegularFilesAreRead) {
  // A device or a directory would be read without end, or not at all: both
  // are refused before anything is read, and nothing changes.
  State s;
  s.model = &test::unit_model();
  s.m = 3;
  s.wg1 = 1;
  EXPECT_EQ(read_data_file(s, "/dev/zero"), "it is not a regular file");
  EXPECT_EQ(read_data_file(s, "/"), "it is not a regular file");
  EXPECT_EQ(read_data_file(s, "/no/such/dir/data.txt"), "it cannot be opened");
  EXPECT_EQ(s.nx, 0);
}

}  // namespace
}  // namespace vornak
