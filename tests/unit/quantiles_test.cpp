// The upper tail of chi-square against its closed forms for even degrees of
// freedom, Q(x; 2k) = exp(-x/2) * sum_{j<k} (x/2)^j / j!, and for one,
// Q(x; 1) = erfc(sqrt(x/2)); and the lower tail against the rest of that
// series, P(x; 2k) = exp(-x/2) * sum_{j>=k} (x/2)^j / j!, which keeps its
// digits where the upper tail rounds to 1.
#include "engine/quantiles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vornak {
namespace {

double even_tail(double x, int dof) {
  long double term = 1, sum = 0;
  const long double h = x / 2;
  for (int j = 0; j < dof / 2; ++j) {
    sum += term;
    term = term * h / (j + 1);
  }
  return static_cast<double>(std::exp(-h) * sum);
}

TEST(ChiSquareTail, ClosedForms) {
  for (double x : {0.0, 0.5, 2.0, 9.5, 40.0, 300.0}) {
    for (int dof : {2, 4, 10, 30}) {
      const double want = even_tail(x, dof);
      EXPECT_NEAR(chi2_upper_tail(x, dof), want, 1e-13 * want + 1e-300) << x << " " << dof;
    }
    EXPECT_NEAR(chi2_upper_tail(x, 1), std::erfc(std::sqrt(x / 2)), 1e-14) << x;
  }
  EXPECT_EQ(chi2_upper_tail(0, 314), 1.0);
  EXPECT_EQ(chi2_upper_tail(1e6, 314), 0.0) << "underflows to 0";
}

// The terms from j = dof/2 on, until they no longer add.
double even_lower_tail(double x, int dof) {
  const long double h = x / 2;
  long double term = std::exp(-h), sum = 0;
  for (int j = 1; j <= dof / 2; ++j) term = term * h / j;
  for (int j = dof / 2 + 1; term > 1e-30L * sum || sum == 0; ++j) {
    sum += term;
    term = term * h / j;
    if (term == 0) break;
  }
  return static_cast<double>(sum);
}

TEST(ChiSquareTail, LowerTail) {
  for (double x : {0.5, 2.0, 9.5, 40.0, 300.0}) {
    for (int dof : {2, 4, 10, 30, 1194}) {
      const double want = even_lower_tail(x, dof);
      EXPECT_NEAR(chi2_lower_tail(x, dof), want, 1e-12 * want + 1e-300) << x << " " << dof;
    }
    EXPECT_NEAR(chi2_lower_tail(x, 1), std::erf(std::sqrt(x / 2)), 1e-14) << x;
  }
  // Far below the mean the upper tail is 1 and the lower one still tells.
  EXPECT_EQ(chi2_upper_tail(300, 1194), 1.0);
  EXPECT_GT(chi2_lower_tail(300, 1194), 0.0);
  EXPECT_LT(chi2_lower_tail(300, 1194), 1e-100);
  EXPECT_EQ(chi2_lower_tail(0, 314), 0.0);
  EXPECT_TRUE(std::isnan(chi2_lower_tail(1, 0)));
  EXPECT_TRUE(std::isnan(chi2_lower_tail(-1, 3)));
  EXPECT_TRUE(std::isnan(chi2_lower_tail(INFINITY, 3)));
}

TEST(ChiSquareTail, NotANumberOutsideItsDomain) {
  EXPECT_TRUE(std::isnan(chi2_upper_tail(1, 0)));
  EXPECT_TRUE(std::isnan(chi2_upper_tail(1, -3)));
  EXPECT_TRUE(std::isnan(chi2_upper_tail(-1, 3)));
  EXPECT_TRUE(std::isnan(chi2_upper_tail(NAN, 3)));
  EXPECT_TRUE(std::isnan(chi2_upper_tail(INFINITY, 3)));
}

}  // namespace
}  // namespace vornak
