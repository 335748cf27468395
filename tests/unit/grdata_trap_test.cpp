// The graphic data of the linear model written line by line: what a
// condition's file holds when it ends, and when a trap stops it midway
// (the lines written before the trapping step, and nothing after them).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/input.h"
#include "linear_model.h"
#include "models/guarded.h"
#include "report/grdata.h"
#include "test_support.h"

namespace vornak {
namespace {

struct GraphicCase {
  const char* name;
  const char* interval;  // the output interval answered (kDt = 1/64)
  double room;           // c2 in steps: the step that starts past it traps; 0: none
  long long stride;      // lines expected before steps 0, stride, 2*stride ...
  long long last;        // ... up to this step
  bool traps;
};

std::ostream& operator<<(std::ostream& os, const GraphicCase& c) { return os << c.name; }

class GraphicDataTrap : public testing::TestWithParam<GraphicCase> {};

// x1, x2 and x3 of condition 1 after l steps: x1 as decayed() gives it, x2
// the sum of h*t over the steps (h^2 l(l-1)/2, exact in binary), x3 c1*l*h.
std::string expected_line(long long l, double c1) {
  const long double h = test::kDt;
  const double t = static_cast<double>(l * h);
  const double x1 = static_cast<double>(test::decayed(test::kX1[1], test::kTruth, l));
  const double x2 = static_cast<double>(h * h * static_cast<long double>(l * (l - 1) / 2));
  const double x3 = static_cast<double>(c1 * l * h);
  char line[128];
  std::snprintf(line, sizeof line, "%-g %-g %-g %-g \n", t, x1, x2, x3);
  return line;
}

TEST_P(GraphicDataTrap, LinesWritten) {
  const GraphicCase& c = GetParam();
  Problem pb = test::linear_problem();
  pb.ncp = 2;
  pb.zc[1][1] = 0.5;
  pb.zc[1][2] = c.room * test::kDt;
  pb.qyn = 'N';
  char dir[] = "/tmp/grdata_trap_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/g.dat";
  // Simulation: p1, x1..x3, condition 1, the interval, the file, then End.
  Input in(std::string("0.7 1,2,3 1 ") + c.interval + " " + path + " 1");
  FitSettings set;
  set.lsm = 0;
  const double pcur[2] = {0, 0};
  bool trapped = false;
  std::string partial;
  try {
    test::stdout_of([&] { grdata(pb, set, false, in, pcur); }, &partial);
  } catch (const MathError&) {
    trapped = true;
  }
  EXPECT_EQ(trapped, c.traps);
  std::string expected;
  for (long long l = 0; l <= c.last; l += c.stride) expected += expected_line(l, 0.5);
  if (!c.traps) expected += "\n";
  EXPECT_EQ(test::file_text(path), expected);
  std::remove(path.c_str());
  rmdir(dir);
}

// 136 steps; the step that starts at count l has t = l*h in all four stages.
INSTANTIATE_TEST_SUITE_P(
    Cases, GraphicDataTrap,
    testing::Values(
        GraphicCase{"WholeConditionEndsWithABlankLine", "0.0625", 0, 4, 132, false},
        GraphicCase{"StrideNotDividingTheStepsStopsBeforeTheLast", "0.09375", 0, 6, 132, false},
        GraphicCase{"IntervalPastTheEndWritesTheFirstLineOnly", "100", 0, 1, 0, false},
        GraphicCase{"NegativeIntervalWritesTheFirstLineOnly", "-0.05", 0, 1, 0, false},
        GraphicCase{"TrapOnALineStepKeepsThatLine", "0.0625", 43.5, 4, 44, true},
        GraphicCase{"TrapBetweenLinesKeepsTheLinesBefore", "0.046875", 43.5, 3, 42, true},
        GraphicCase{"TrapInTheSecondStepKeepsTwoLines", "0.015625", 0.5, 1, 1, true}),
    [](const testing::TestParamInfo<GraphicCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vornak
