// The statistics of a fit.
#include "engine/statistics.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/messages.h"
#include "core/progress.h"
#include "engine/error.h"
#include "engine/gram_schmidt.h"
#include "engine/jacobian.h"
#include "engine/quantiles.h"
#include "engine/rkg.h"
#include "engine/sum.h"
#include "models/guarded.h"
#include "models/model.h"

namespace vornak {

// Turns a fit's sum of squares and triangular factor into standard deviations, covariance,
// correlations and confidence intervals. factor_covariance builds the unscaled covariance in
// parameter order from a pivoted factor, and covariance_of_p converts entries fitted on the log
// scale. That pair serves both unscaled_covariance, which uses the fit's stored factor, and
// undamped_covariance, which first makes a new factor. fit_statistics takes one of the two
// results, blanks what was not determined, and derives the intervals and correlations from the
// rest. NaN marks an unavailable entry throughout.
double report_aic(const Problem& pb, double ss, int rank, bool guarded) {
  const long double tn = pb.tn, lg = guarded ? guarded_log(ss) : std::log(ss);
  return static_cast<double>(tn * lg + 2 * rank);
}

double report_sd(const Problem& pb, const FitSettings& set, const ThetaMatrix& cov, int q,
                 double ss, bool guarded) {
  const long double v = cov[q][q], sv = ss, dof = residual_dof(pb, set);
  // The product and quotient are formed in long double and narrowed once, before the root: a
  // variance of 0.04 with ss = 50 and 20 degrees of freedom gives sqrt(0.1), about 0.316.
  const double radicand = static_cast<double>(v * sv / dof);
  return guarded ? guarded_sqrt(radicand) : std::sqrt(radicand);
}

double interval_sd(const Problem& pb, const FitSettings& set, const ThetaMatrix& c, int q,
                   double ss) {
  // Neither ss nor the degrees of freedom enter here, so the result does not depend on tn
  // exceeding the number of free parameters.
  if (set.sigma_known) return std::sqrt(c[q][q]);
  return report_sd(pb, set, c, q, ss, false);
}

ChiSquare chi_square(const Problem& pb, const FitSettings& set, double ss) {
  ChiSquare c;
  c.applies = pb.wg1 == 3;
  c.value = ss;
  c.dof = residual_dof(pb, set);
  c.p = chi2_upper_tail(ss, c.dof);
  c.p_lower = chi2_lower_tail(ss, c.dof);
  // Without degrees of freedom the scale keeps its NaN. Otherwise ss = 30 with 20 of them gives
  // sqrt(1.5), about 1.22.
  if (c.dof > 0) {
    const long double v = ss, dof = c.dof;
    c.scale = std::sqrt(static_cast<double>(v / dof));
  }
  return c;
}

bool negative_forbidden(const Problem& pb, int q, double value) {
  // A NaN value compares false and so is not reported as negative.
  return value < 0 && pb.model->nonnegative(pb.map.parameter(q));
}

void factor_covariance(int rank, const int* perm, const ThetaMatrix& r, ThetaMatrix& c) {
  // Only pivots 1..rank are written below, so parameters left out of the factor keep NaN in their
  // rows and columns.
  c.assign(r.n(), NAN);
  ThetaMatrix v = r;
  // v: R^-1 above the diagonal, the diagonal of (R^T R)^-1 on it.
  error(rank, perm, v);
  // Reads V = R^-1 by pivot position. The diagonal of v already holds finished variances, so V's
  // own diagonal must be rebuilt as 1 / r(i,i).
  auto V = [&](int i, int j) -> double {
    if (i == j) {
      const long double rii = r[perm[i]][perm[i]];
      return static_cast<double>(1 / rii);
    }
    return v[perm[i]][perm[j]];
  };
  for (int i = 1; i <= rank; ++i) {
    c[perm[i]][perm[i]] = v[perm[i]][perm[i]];
    for (int k = i + 1; k <= rank; ++k) {
      // V is upper triangular, so terms before j = k vanish. For rank 3, i = 1 and k = 2 the sum
      // is V(1,2)V(2,2) + V(1,3)V(2,3). The accumulator is a double, so each partial sum is
      // rounded before the next term is added.
      double acc = 0;
      for (int j = k; j <= rank; ++j) {
        const long double a = acc, vij = V(i, j), vkj = V(k, j);
        acc = a + vij * vkj;
      }
      c[perm[i]][perm[k]] = acc;
      c[perm[k]][perm[i]] = acc;
    }
  }
}

namespace {

// The covariance of ln p as that of p for the parameters on the log scale,
// to first order: C(q,k) p_q p_k, the factor p for each one on that scale.
void covariance_of_p(const ThetaFlags& log_scale, const double* p, ThetaMatrix& c) {
  for (int q = 1; q <= c.n(); ++q)
    for (int k = 1; k <= c.n(); ++k) {
      long double v = c[q][k];
      // The two tests are independent, so a diagonal entry on the log scale gets p squared. With p
      // = 2 and p = 5 both on that scale their covariance is multiplied by 10; with only the
      // first, by 2.
      if (log_scale[q]) v *= p[q];
      if (log_scale[k]) v *= p[k];
      if (log_scale[q] || log_scale[k]) c[q][k] = static_cast<double>(v);
    }
}

}  // namespace

void unscaled_covariance(const FitSummary& fit, ThetaMatrix& c) {
  const int* perm = fit.perm.data();
  factor_covariance(fit.rank, perm, fit.r, c);
  covariance_of_p(fit.log_scale, fit.factor_p.data(), c);
  // Copied after the conversion, because these entries must not be multiplied by p here.
  for (int i = 1; i <= fit.rank; ++i) c[perm[i]][perm[i]] = fit.cov[perm[i]][perm[i]];
}

Undamped undamped_covariance(const Problem& pb, const FitSettings& set, const ExecPolicy& pol,
                             const double* p, const double* pcur) {
  Undamped u;
  u.c.assign(pb.n, NAN);
  u.perm.assign(static_cast<std::size_t>(pb.n) + 1, 0);
  // The announced work is one integration plus one for each free parameter: with 4 free, five
  // times the steps of a single integration.
  const progress::Job job(msg::kProgressSensitivity,
                          (free_count(pb, set) + 1) * integration_steps(pb));
  QuietTrap quiet;
  try {
    // Damping Gauss-Newton's tables: no damping rows, no kept copy.
    FitSettings gn = set;
    gn.lsm = 1;
    FitTables w;
    size_fit_tables(pb, gn, w);
    for (int j = 0; j <= pb.n; ++j) w.p[j] = p[j];
    // Overwrites slots 1..n of the copy just made, so only slot 0 still comes from p.
    for (int j = 1; j <= pb.n; ++j) w.p[j] = pcur[j];
    const FitContext f{pb, gn, pol, w};
    // The order matters: the integration fills calc, sum turns it into the residuals in sens[0],
    // and the factorisation further down needs both these and the sensitivities.
    rkg(f, w.calc, pb.stepat);
    sum(pb, pb.obs, w.sens, w.calc, pb.wt);
    const ThetaVector base(pcur, pcur + pb.n + 1);
    jacobian(f, pb.stepat, w.calc, w.ybase, base.data(), w.sens, w.sens_keep, pb.wt);
    ThetaVector dp(static_cast<std::size_t>(pb.n) + 1, 0.0);
    ThetaMatrix r(pb.n);
    u.rank = gram_schmidt(pol, pb.n, pb.tn, w.sens, dp.data(), r, u.perm.data());
    factor_covariance(u.rank, u.perm.data(), r, u.c);
    covariance_of_p(set.log_scale, pcur, u.c);
    // Set only once everything above has finished, so a trap or failed allocation leaves it false
    // with a note. A deficient rank still counts as made, and its note explains the missing
    // parameters.
    u.made = true;
    if (u.rank < free_count(pb, set)) u.note = msg::kUndampedRankDeficient;
  } catch (const MathError&) {
    u.note = msg::kUndampedTrap;
  } catch (const std::bad_alloc&) {
    u.note = msg::kUndampedMemory;
  }
  return u;
}

FitStatistics fit_statistics(const Problem& pb, const FitSettings& set, const FitSummary& fit,
                             const Undamped* undamped) {
  const int n = pb.n;
  const double ss = fit.ss;
  FitStatistics st;
  st.parameter.resize(static_cast<std::size_t>(n) + 1);
  st.correlation.assign(n, 0);
  st.aic = report_aic(pb, ss, fit.rank, false);
  st.chi2 = chi_square(pb, set, ss);
  ParameterStatistics* par = st.parameter.data();
  // perm maps pivot positions to parameters; those beyond the rank keep determined = false.
  for (int i = 1; i <= fit.rank; ++i) par[fit.perm[i]].determined = fit.unbounded[fit.perm[i]] == 0;
  // A rank below the free count: the s.d. of those taken hold only with
  // the others fixed.
  const bool short_rank = fit.rank < free_count(pb, set);
  for (int q = 1; q <= n; ++q) par[q].sd_conditional = short_rank && par[q].determined;
  ThetaMatrix& c = st.covariance;
  if (undamped == nullptr) {
    unscaled_covariance(fit, c);
    for (int q = 1; q <= n; ++q) par[q].taken = par[q].determined;
  } else {
    c = undamped->c;
    // When the pass failed, no parameter is marked taken, and the loop below blanks the whole
    // covariance.
    if (undamped->made)
      for (int i = 1; i <= undamped->rank; ++i)
        par[undamped->perm[i]].taken = par[undamped->perm[i]].determined;
    st.covariance_note = undamped->note;
  }
  for (int q = 1; q <= n; ++q) {
    if (par[q].taken) continue;
    // Row and column both go, so no covariance with a parameter lacking statistics survives.
    for (int k = 0; k <= n; ++k) c[q][k] = c[k][q] = NAN;
  }
  const int dof = residual_dof(pb, set);
  const long double t = set.sigma_known ? normal_quantile_975() : t_quantile_975(dof);
  for (int q = 1; q <= n; ++q) {
    ParameterStatistics& pq = par[q];
    if (pq.determined) pq.sd = report_sd(pb, set, fit.cov, q, ss, false);
    // sqrt(C(q,q) ss / (tn - n)) of the record's covariance, as report_sd
    // forms it; sqrt(C(q,q)) when the s.d. of the measurements are known.
    const double sd_undamped = pq.taken ? interval_sd(pb, set, c, q, ss) : NAN;
    pq.sd_undamped = sd_undamped;
    const long double value = fit.p[q], dev = sd_undamped;
    const double low = value - t * dev, high = value + t * dev;
    // A NaN or infinite deviation or quantile makes an end non-finite, which this test turns into
    // "not known".
    pq.ci_known = pq.taken && std::isfinite(low) && std::isfinite(high);
    pq.ci95[0] = low;
    pq.ci95[1] = high;
    // On the log scale: sd of ln p = sd of p / p, and the interval of ln p
    // taken back to p.
    pq.log_scale = set.log_scale[q];
    if (pq.log_scale) {
      // The interval is symmetric in ln p and so multiplicative in p: value 10, sd_log 0.1 and t =
      // 2 give about 8.19 to 12.21. A value of zero or below yields a non-finite logarithm, and
      // ci_log_known stays false.
      const long double sd_log = dev / value;
      pq.sd_log = static_cast<double>(sd_log);
      const long double ln_p = std::log(value);
      pq.ci95_log[0] = static_cast<double>(std::exp(ln_p - t * sd_log));
      pq.ci95_log[1] = static_cast<double>(std::exp(ln_p + t * sd_log));
      pq.ci_log_known = pq.taken && std::isfinite(pq.sd_log) && std::isfinite(pq.ci95_log[0]) &&
                        std::isfinite(pq.ci95_log[1]);
    }
  }
  for (int q = 1; q <= n; ++q) {
    for (int k = 1; k <= n; ++k) {
      const long double cqk = c[q][k], cqq = c[q][q], ckk = c[k][k];
      const double scale = std::sqrt(static_cast<double>(cqq * ckk));
      double& out = st.correlation[q][k];
      // Written as !(scale > 0) so that a NaN scale is caught along with zero.
      if (!par[q].taken || !par[k].taken || !(scale > 0) || !std::isfinite(scale)) {
        out = NAN;
      } else if (q == k) {
        // Set directly, since the quotient could round to just beside 1.
        out = 1;
      } else {
        // |C(q,k)| <= sqrt(C(q,q) C(k,k)) holds exactly; rounding may step
        // over by an ulp.
        const double x = cqk / scale;
        out = x > 1 ? 1 : x < -1 ? -1 : x;
      }
    }
  }
  return st;
}

}  // namespace vornak
