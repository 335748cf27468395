// The progress printout of one iteration.
#include "report/cycleprint.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace vornak {
namespace {

// Each case feeds one loop number and status to cycleprint and holds the exact text it must print;
// only statuses 2 and 3 add a remark in brackets after the loop number.
struct CycleCase {
  const char* name;
  int loop;
  int status;
  const char* printed;
};

class Cycleprint : public testing::TestWithParam<CycleCase> {};

// ctest lists a case by its name, not by a dump of its bytes.
std::ostream& operator<<(std::ostream& os, const CycleCase& c) { return os << c.name; }

TEST_P(Cycleprint, TextAndCopyOfTheParameters) {
  const CycleCase& c = GetParam();
  const double pcur[4] = {0, 1.5, -0.000123456, 123456789.0};
  // One element longer than n = 3 needs, with 9 in every slot the call may overwrite, so a copy
  // that runs one past the end shows up at pold[4].
  double pold[5] = {0, 9, 9, 9, 9};
  const std::string text = test::file_output_of(
      [&](std::FILE* f) { cycleprint(3, pold, pcur, 2.5e-7, c.loop, c.status, f); });
  EXPECT_EQ(text, c.printed);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(pold[i], pcur[i]) << "pold[" << i << "]";
  EXPECT_EQ(pold[4], 9) << "elements beyond n are left alone";
  EXPECT_EQ(pold[0], 0);
}

// Adjacent string literals join, so each case supplies only its own first line. The values show
// six significant digits: 123456789 prints as 1.23457e+08.
#define PARAMS "p[1] = 1.5\np[2] = -0.000123456\np[3] = 1.23457e+08\nss = 2.5e-07\n"
INSTANTIATE_TEST_SUITE_P(
    Statuses, Cycleprint,
    testing::Values(CycleCase{"Plain", 1, 1, "Loop 1\n" PARAMS},
                    CycleCase{"NonSmallerSs", 12, 2, "Loop 12(Non smaller ss)\n" PARAMS},
                    CycleCase{"TooLargeLambda", 4, 3, "Loop 4(Too large lamda)\n" PARAMS},
                    CycleCase{"OtherStatusHasNoRemark", 7, 0, "Loop 7\n" PARAMS}),
    [](const testing::TestParamInfo<CycleCase>& info) { return std::string(info.param.name); });
#undef PARAMS

TEST(CycleprintConsole, DefaultDestinationIsStandardOutput) {
  const double pcur[2] = {0, 0.5};
  double pold[2] = {0, 0};
  EXPECT_EQ(test::stdout_of([&] { cycleprint(1, pold, pcur, 0.0, 2, 1); }),
            "Loop 2\np[1] = 0.5\nss = 0\n");
}

}  // namespace
}  // namespace vornak
