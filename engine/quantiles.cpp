// Quantiles from Boost.Math, with a policy that returns NaN instead of
// throwing: a record or a profile then says "unknown" rather than ending.
#include "engine/quantiles.h"

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>

namespace vornak {
namespace {

namespace bm = boost::math;
using Quiet = bm::policies::policy<bm::policies::domain_error<bm::policies::ignore_error>,
                                   bm::policies::overflow_error<bm::policies::ignore_error>,
                                   bm::policies::evaluation_error<bm::policies::ignore_error>>;

}  // namespace

// The 0.975 point leaves 2.5 % in each tail, which makes it the factor of a two-sided 95 %
// interval: about 12.71 for dof = 1, falling towards 1.96 as dof grows.
double t_quantile_975(int dof) {
  if (dof <= 0) return NAN;
  return bm::quantile(bm::students_t_distribution<double, Quiet>(dof), 0.975);
}

// With one numerator degree of freedom this equals the square of t_quantile_975(dof): for dof =
// 10, 2.228 squared is about 4.96.
double f_quantile_95(int dof) {
  if (dof <= 0) return NAN;
  return bm::quantile(bm::fisher_f_distribution<double, Quiet>(1, dof), 0.95);
}

double normal_quantile_975() {
  return bm::quantile(bm::normal_distribution<double, Quiet>(0, 1), 0.975);
}

double chi2_quantile_95() {
  return bm::quantile(bm::chi_squared_distribution<double, Quiet>(1), 0.95);
}

double chi2_upper_tail(double x, int dof) {
  // A NaN would pass the test x < 0, so isfinite has to catch it.
  if (dof <= 0 || !std::isfinite(x) || x < 0) return NAN;
  // The complement computes the upper tail directly; 1 - cdf would round to 0 far out, where for
  // dof = 1 and x = 100 the tail is still about 1.5e-23.
  return bm::cdf(bm::complement(bm::chi_squared_distribution<double, Quiet>(dof), x));
}

double chi2_lower_tail(double x, int dof) {
  if (dof <= 0 || !std::isfinite(x) || x < 0) return NAN;
  return bm::cdf(bm::chi_squared_distribution<double, Quiet>(dof), x);
}

}  // namespace vornak
