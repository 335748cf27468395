// The final report on the console and on disk.
#include "report/finalout.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "console/input.h"
#include "core/matherr.h"
#include "driver/state.h"
#include "test_support.h"

namespace vornak {
namespace {

// Marquardt, n = 3, two conditions of one data point each with condition
// parameter c1 = 0.5 and 2, observed columns measuring x5 and x6.  tn is set
// to 20 for the worked numbers (ss = 2, cov[1][1] = 0.17: s.d. 0.141421).
struct Report {
  State s;
  // Index 0 is a filler here and in pcur; parameters count from 1. The identity order stands for a
  // fit that exchanged no columns.
  int perm[21] = {0, 1, 2, 3};
  double pcur[21] = {0, 1.5, -0.25, 3e-5};
  ThetaMatrix cov = ThetaMatrix(20);
  int rank = 3;
  int loop = 5;
  double ss = 2;

  Report() {
    s.sbnm = "name";
    s.lsm = 2;
    s.m = 6;
    s.n = 3;
    s.nx = 2;
    s.nt = 2;
    // Deliberately larger than the two data points filled in below: the report takes this count
    // for AIC and the standard deviations, giving 20 - 3 = 17 degrees of freedom.
    s.tn = 20;
    s.nc = 2;
    s.ncp = 1;
    s.obx[1] = 5;
    s.obx[2] = 6;
    // One point per condition, so row 1 is printed under c[1] = 0.5 and row 2 under c[1] = 2.
    s.pnt[1] = 1;
    s.pnt[2] = 1;
    s.zc[1][1] = 0.5;
    s.zc[2][1] = 2;
    // The counts and observed columns are set before this, since the allocators receive nothing
    // but s.
    alloc_observed(s);
    alloc_sampling(s);
    const double t[] = {0, 0.25, 1.5}, y1[] = {0, 0.7, 1.1}, y2[] = {0, 2.4, -0.45};
    const double x5[] = {0, 0.75, 1.125}, x6[] = {0, 2.5, -0.5};
    for (int r = 1; r <= 2; ++r) {
      s.obs[0][r] = t[r];
      s.obs[1][r] = y1[r];
      s.obs[2][r] = y2[r];
      // Any 99 in the printed table would show that a column other than those named in obx was
      // read.
      for (int a = 1; a <= 4; ++a) s.calc[a][r] = 99;  // not observed
      s.calc[5][r] = x5[r];
      s.calc[6][r] = x6[r];
    }
    cov[1][1] = 0.17;
    cov[2][2] = 0.085;
    cov[3][3] = 1.7e-9;
  }

  // The one State serves as both of the first two arguments. Tests change fields of the report
  // before calling this, so each case differs from the worked example only in what it names.
  void run(Input& in, int mode) {
    finalout(s, s, in, loop, rank, perm, ss, pcur, cov, s.obs, s.calc, mode);
  }
  // The answers are the whole dialog input, separated by blanks, and the return value is
  // everything printed while finalout runs.
  std::string console(const std::string& answers, int mode) {
    Input in(answers);
    return test::stdout_of([&] { run(in, mode); });
  }
};

// AIC = 20*ln 2 + 2*3 = 19.8629; s.d. = sqrt(cov*2/17): 0.141421, 0.1, 1.41421e-05.
constexpr char kHead[] =
    "\n* name * by Marquardt method\n"
    "Iteration : 5\n"
    "      AIC : 19.8629\n"
    "Full rank parameter.\n"
    "Final p[1] = 1.5  s.d. = 0.141421\n"
    "Final p[2] = -0.25  s.d. = 0.1\n"
    "Final p[3] = 3e-05  s.d. = 1.41421e-05\n"
    "Final s.s. = 2\n\n";
// Kept apart from the head and the table because the disk report contains both but not this
// question.
constexpr char kTableQuestion[] = "1) Print Data Table     2) Next Step  ";
// The header numbers the observed columns; the values are those of x5, x6.
constexpr char kTable[] =
    "\n   Calculated x[i] (Observed x[i])\n"
    " t    x[1]            x[2]        \n"
    "c[1] = 0.5\n"
    "0.25  0.75(0.7)  2.5(2.4)  \n"
    "c[1] = 2\n"
    "1.5  1.125(1.1)  -0.5(-0.45)  \n"
    "\n";

TEST(Finalout, ConsoleReportWithTable) {
  Report r;
  EXPECT_EQ(r.console("1", 1), std::string(kHead) + kTableQuestion + kTable);
}

TEST(Finalout, ConsoleReportWithoutTable) {
  Report r;
  const std::string text = r.console("2", 1);
  EXPECT_EQ(text, std::string(kHead) + kTableQuestion);
  EXPECT_EQ(text.substr(0, 3), "\n* ") << "the first output is the empty line";
}

TEST(Finalout, AkaikeCriterionOfTheWorkedExample) {
  // tn = 20, rank = 3, ss = e^2: 20*2 + 6 = 46.
  Report r;
  r.ss = std::exp(2.0);
  const std::string text = r.console("2", 1);
  EXPECT_NE(text.find("      AIC : 46\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Final s.s. = 7.38906\n\n"), std::string::npos) << text;
}

TEST(Finalout, MethodNameFollowsTheJobType) {
  Report r;
  r.s.lsm = 1;
  // 40 is the length of the expected text, including the leading newline.
  EXPECT_EQ(r.console("2", 1).substr(0, 40), "\n* name * by Damping Gauss-Newton method");
}

TEST(Finalout, RankDeficiencyListsTheParametersKept) {
  Report r;
  // The penalty counts the rank, not n: 20*ln 2 + 2*2 = 17.8629. Only the first two entries of
  // perm are listed, in pivot order, hence p[3] before p[1].
  r.rank = 2;
  r.perm[1] = 3;
  r.perm[2] = 1;
  r.perm[3] = 2;
  r.cov[2][2] = 0;
  const std::string text = r.console("2", 1);
  EXPECT_NE(text.find("      AIC : 17.8629\n"
                      "Found rank deficiency.\n"
                      "p[3] ,p[1] ,are normal.\n"
                      "Final p[1] = 1.5  s.d. = 0.141421\n"
                      "Final p[2] = -0.25  s.d. = 0\n"),
            std::string::npos)
      << text;
}

TEST(Finalout, NoConditionParametersPrintNoConditionLines) {
  Report r;
  // With no condition parameters the rows of both conditions follow each other directly under the
  // header.
  r.s.ncp = 0;
  const std::string text = r.console("1", 1);
  EXPECT_NE(text.find(" t    x[1]            x[2]        \n"
                      "0.25  0.75(0.7)  2.5(2.4)  \n"
                      "1.5  1.125(1.1)  -0.5(-0.45)  \n"
                      "\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("c[1]"), std::string::npos);
}

TEST(Finalout, NoDegreesOfFreedomPrintsWhatPrintfPrints) {
  // tn - n = 0: a positive variance gives an infinite s.d., a zero one 0/0.
  Report r;
  r.s.tn = 3;
  r.cov[2][2] = 0;
  const std::string text = r.console("2", 1);
  EXPECT_NE(text.find("Final p[1] = 1.5  s.d. = inf\n"), std::string::npos) << text;
  const std::size_t second = text.find("Final p[2] = -0.25  s.d. = ");
  ASSERT_NE(second, std::string::npos) << text;
  // Only "nan" is searched for, as printf may put a sign before it. The prefix takes 27 of the 40
  // characters, so the window ends before the value of p[3].
  EXPECT_NE(text.substr(second, 40).find("nan"), std::string::npos) << text;
  EXPECT_NE(text.find("Final s.s. = 2\n\n"), std::string::npos) << "the report goes on";
}

TEST(Finalout, ZeroSumOfSquaresEndsInTheSingularityReport) {
  Report r;
  r.ss = 0;
  Input in("1");
  std::string printed;
  // The call leaves by an exception and returns no text, so the output up to that point is
  // collected through the second argument.
  EXPECT_THROW(test::stdout_of([&] { r.run(in, 1); }, &printed), MathError);
  EXPECT_EQ(printed,
            "\n* name * by Marquardt method\n"
            "Iteration : 5\n"
            "\nMathematical error. Break.\n"
            "Singularity : log 0.000000\n");
}

TEST(Finalout, FewerResidualsThanParametersEndsInTheDomainReport) {
  // tn - n = -1: the first standard deviation takes sqrt(0.17*2/-1).
  Report r;
  // The logarithm of ss = 2 is still valid, so the AIC and rank lines come out before the square
  // root fails.
  r.s.tn = 2;
  Input in("1");
  std::string printed;
  EXPECT_THROW(test::stdout_of([&] { r.run(in, 1); }, &printed), MathError);
  EXPECT_NE(printed.find("Full rank parameter.\n"
                         "\nMathematical error. Break.\n"
                         "Domain error : sqrt -0.340000\n"),
            std::string::npos)
      << printed;
}

class FinaloutDisk : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vornak_finalout_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/report.txt";
  }
  // rmdir removes only an empty directory, so the file goes first. Where no report was written,
  // unlink merely fails and its result is ignored.
  void TearDown() override {
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  std::string dir_, path_;
};

TEST_F(FinaloutDisk, DiskReportIsTheSameTextWithTheTable) {
  Report r;
  // Mode 2 asks for the destination first: 2 selects the disk and the next word is the file name.
  // The console then shows just the dialog and the progress dots.
  const std::string console = r.console("2 " + path_, 2);
  EXPECT_EQ(console, "Output on 1) Console or 2) Disk  File name  :  \n.......\n");
  EXPECT_EQ(test::file_text(path_), std::string(kHead) + kTable);
}

TEST_F(FinaloutDisk, AnswerOneGivesTheConsoleReportAndTheTableQuestion) {
  Report r;
  // The first 1 chooses the console, the second answers the table question, which is asked here
  // just as in mode 1.
  EXPECT_EQ(r.console("1 1", 2),
            std::string("Output on 1) Console or 2) Disk  ") + kHead + kTableQuestion + kTable);
  EXPECT_NE(access(path_.c_str(), F_OK), 0) << "no file is written";
}

}  // namespace
}  // namespace vornak
