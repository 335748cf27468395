// The guarded square root and logarithm and the trap's report.
#include "core/matherr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "test_support.h"

namespace vornak {
namespace {

// One call that must trap: is_log picks guarded_log over guarded_sqrt, kind is the error code
// expected in the record, and printed is the whole expected output, from its leading newline to
// its last.
struct TrapCase {
  const char* name;
  bool is_log;
  double argument;
  int kind;
  const char* printed;
};

class GuardedTrap : public testing::TestWithParam<TrapCase> {};

// ctest lists a case by its name, not by a dump of its bytes.
std::ostream& operator<<(std::ostream& os, const TrapCase& c) { return os << c.name; }

// The MathError leaves the guarded call through stdout_of, which must still hand over the text
// printed before the throw; the record is checked in the handler and the text after it.
TEST_P(GuardedTrap, ReportsAndThrows) {
  const TrapCase& c = GetParam();
  std::string printed;
  try {
    test::stdout_of(
        [&] {
          if (c.is_log) {
            guarded_log(c.argument);
          } else {
            guarded_sqrt(c.argument);
          }
        },
        &printed);
    // Reached only when the guarded call returns instead of throwing.
    ADD_FAILURE() << "no MathError";
  } catch (const MathError& e) {
    EXPECT_EQ(e.record.kind, c.kind);
    EXPECT_STREQ(e.record.function_name, c.is_log ? "log" : "sqrt");
    // The equality below takes -0.0 and 0.0 as the same, so the sign bit is compared separately;
    // LogOfMinusZero depends on it.
    EXPECT_EQ(std::signbit(e.record.argument), std::signbit(c.argument));
    EXPECT_EQ(e.record.argument, c.argument);
  }
  EXPECT_EQ(printed, c.printed);
}

// The square root traps on arguments below zero, however small: -1e-300 is a domain error although
// six decimals show it as -0.000000. The logarithm separates a negative argument (domain) from a
// zero of either sign (singularity), and the printed zero keeps its sign.
INSTANTIATE_TEST_SUITE_P(
    Cases, GuardedTrap,
    testing::Values(
        TrapCase{"SqrtOfNegative", false, -2.0, kDomain,
                 "\nMathematical error. Break.\nDomain error : sqrt -2.000000\n"},
        TrapCase{"SqrtOfTinyNegative", false, -1e-300, kDomain,
                 "\nMathematical error. Break.\nDomain error : sqrt -0.000000\n"},
        TrapCase{"SqrtOfMinusInfinity", false, -INFINITY, kDomain,
                 "\nMathematical error. Break.\nDomain error : sqrt -inf\n"},
        TrapCase{"LogOfNegative", true, -1.0, kDomain,
                 "\nMathematical error. Break.\nDomain error : log -1.000000\n"},
        TrapCase{"LogOfZero", true, 0.0, kSing,
                 "\nMathematical error. Break.\nSingularity : log 0.000000\n"},
        TrapCase{"LogOfMinusZero", true, -0.0, kSing,
                 "\nMathematical error. Break.\nSingularity : log -0.000000\n"}),
    [](const testing::TestParamInfo<TrapCase>& info) { return std::string(info.param.name); });

// The bounds themselves pass: a zero of either sign for the square root, infinity for the
// logarithm. NaN comes back as NaN without a report, whatever its sign.
TEST(Guarded, ArgumentsInRangePassSilently) {
  const std::string printed = test::stdout_of([] {
    EXPECT_EQ(guarded_sqrt(6.25), 2.5);
    EXPECT_EQ(guarded_sqrt(0.0), 0.0);
    const double minus_zero = guarded_sqrt(-0.0);
    EXPECT_EQ(minus_zero, 0.0);
    EXPECT_TRUE(std::signbit(minus_zero)) << "sqrt(-0) is -0";
    EXPECT_TRUE(std::isnan(guarded_sqrt(NAN)));
    EXPECT_TRUE(std::isnan(guarded_sqrt(-NAN)));
    EXPECT_EQ(guarded_log(1.0), 0.0);
    // exp(2.0) is already rounded, so the logarithm is compared to within a few units in the last
    // place, not exactly.
    EXPECT_DOUBLE_EQ(guarded_log(std::exp(2.0)), 2.0);
    EXPECT_TRUE(std::isnan(guarded_log(NAN)));
    EXPECT_EQ(guarded_log(INFINITY), INFINITY);
  });
  EXPECT_EQ(printed, "");
}

// A model's call: the same report, and the record holds the parameters
// the call saw; the program's own calls hold none.
TEST(Guarded, AModelsCallHoldsItsParameters) {
  ModelIo io;
  io.n = 2;
  io.p[1] = 0.5;
  io.p[2] = -4;
  io.p[3] = 7;  // beyond n: not the model's
  struct {
    bool is_log;
    double argument;
    const char* printed;
  } calls[] = {{false, -2.0, "\nMathematical error. Break.\nDomain error : sqrt -2.000000\n"},
               {true, 0.0, "\nMathematical error. Break.\nSingularity : log 0.000000\n"}};
  for (const auto& c : calls) {
    std::string printed;
    try {
      test::stdout_of(
          [&] { c.is_log ? guarded_log(c.argument, io) : guarded_sqrt(c.argument, io); },
          &printed);
      ADD_FAILURE() << "no MathError";
    } catch (const MathError& e) {
      EXPECT_EQ(e.record.n, 2);
      EXPECT_EQ(e.record.p[1], 0.5);
      EXPECT_EQ(e.record.p[2], -4.0);
      // io.p[3] is 7, but n is 2, so the record must show 0 here and not the stray value.
      EXPECT_EQ(e.record.p[3], 0.0);
    }
    EXPECT_EQ(printed, c.printed);
  }
  EXPECT_EQ(guarded_sqrt(6.25, io), 2.5);
  try {
    test::stdout_of([] { guarded_sqrt(-1.0); });
  } catch (const MathError& e) {
    EXPECT_EQ(e.record.n, 0);
  }
}

// Codes 0 and 6 have no word of their own: the header, function name and argument are still
// printed, and MathError is still thrown.
TEST(Matherr, KindWords) {
  const struct {
    int kind;
    const char* word;
  } kinds[] = {{kDomain, "Domain error : "}, {kSing, "Singularity : "},
               {kOverflow, "Overflow : "},   {kUnderflow, "Underflow : "},
               {kTotalLoss, "Total loss : "}, {0, ""},
               {6, ""}};
  for (const auto& k : kinds) {
    std::string printed;
    // EXPECT_THROW absorbs the exception, so the captured text can be compared afterwards.
    EXPECT_THROW(test::stdout_of([&] { matherr({k.kind, "exp", 710.5}); }, &printed), MathError);
    EXPECT_EQ(printed, std::string("\nMathematical error. Break.\n") + k.word + "exp 710.500000\n")
        << "kind " << k.kind;
  }
}

}  // namespace
}  // namespace vornak
