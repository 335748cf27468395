// The upper tail of chi-square against its closed forms for even degrees of
// freedom, Q(x; 2k) = exp(-x/2) * sum_{j<k} (x/2)^j / j!, and for one,
// Q(x; 1) = erfc(sqrt(x/2)).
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

TEST(ChiSquareTail, NotANumberOutsideItsDomain) {
  EXPECT_TRUE(std::isnan(chi2_upper_tail(1, 0)));
  EXPECT_TRUE(std::isnan(chi2_upper_tail(1, -3)));
  EXPECT_TRUE(std::isnan(chi2_upper_tail(-1, 3)));
  EXPECT_TRUE(std::isnan(chi2_upper_tail(NAN, 3)));
  EXPECT_TRUE(std::isnan(chi2_upper_tail(INFINITY, 3)));
}

}  // namespace
}  // namespace vornak
