// The linearised bands of a fit's curves and its prediction intervals.
#include "engine/bands.h"

#include <cmath>
#include <new>

#include "core/messages.h"
#include "core/progress.h"
#include "engine/jacobian.h"
#include "engine/parallel.h"
#include "engine/quantiles.h"
#include "engine/rkg.h"

namespace vornak {

namespace {

// Why the fit has no bands, or null.
const char* no_bands(const Problem& pb, const FitSettings& set, const FitSummary& fit,
                     const FitStatistics& stats, const Bands& b, const std::vector<Curve>* curves,
                     const Table* calc) {
  bool finite = std::isfinite(fit.ss);
  for (int q = 1; q <= pb.n; ++q) finite = finite && std::isfinite(fit.p[q]);
  if (!finite) return msg::kCheckNotFinite;
  if (!std::isfinite(b.quantile) || (!set.sigma_known && b.dof <= 0)) return msg::kBandsNoDof;
  for (int i = 1; i <= b.count; ++i) {
    const int q = b.free[i];
    if (stats.parameter[q].taken && std::isfinite(stats.covariance[q][q])) continue;
    const bool rank_short =
        fit.rank < b.count || stats.covariance_note == msg::kUndampedRankDeficient;
    return rank_short ? msg::kBandsRankDeficient : msg::kBandsNoCovariance;
  }
  if (curves == nullptr) return msg::kBandsNoCurves;
  if (calc == nullptr) return msg::kBandsNoValues;
  return nullptr;
}

// The integrations at the perturbed parameters: for free parameter i
// (1..count), p with p[free[i]] moved back by its increment, as the
// fit's sensitivity pass moves it.  They run as one pass of independent
// trajectories, in lockstep groups on the threads like the fit's own, on
// one schedule that samples every curve time and every data point
// (curve_schedule), the curve's end after each condition's last step.
struct Perturbed {
  ThetaMatrix p;                  // [i]: the parameters of integration i
  ThetaVector step;               // [i]: the divisor that makes dy/dp of y(p) - y(p[i])
  Schedule schedule;
  CurveSamples at;                // the samples of the curve times and the data points
  std::vector<Table> out;         // [i]: rows 1..m, x at each sample
  // x[a] of integration i at curve time j of condition k, or at data point K
  // (the fit's value where no step samples it: no sensitivity there).
  double at_curve(int i, int k, int a, std::size_t j) const {
    return out[i][a][at.curve[k - 1][j]];
  }
  double at_point(int i, int a, int K, const Table& calc) const {
    return at.point[K] == 0 ? calc[a][K] : out[i][a][at.point[K]];
  }
};

void set_up(const Problem& pb, const FitSettings& set, const double* p, const Bands& b,
            Perturbed& out) {
  IntegrationPlan fit_plan;
  make_plan(pb, pb.stepat, fit_plan);
  curve_schedule(fit_plan, out.schedule, out.at);
  out.out.assign(b.count + 1, Table(kTableRows));
  out.p.assign(pb.n);
  out.step.assign(static_cast<std::size_t>(pb.n) + 1, 0.0);
  for (int i = 1; i <= b.count; ++i) {
    const int q = b.free[i];
    const double h = increment(set, p, q);
    for (int j = 0; j <= pb.n; ++j) out.p[i][j] = p[j];
    out.p[i][q] = perturbed(set, p, q, h);
    // On ln p, (y(p) - y(p exp(-h))) / h is dy/d ln p = p dy/dp.
    const long double hh = h, pq = p[q];
    out.step[i] = set.log_scale[q] ? static_cast<double>(hh * pq) : h;
    for (int a = 1; a <= pb.m; ++a) out.out[i][a].assign(out.schedule.samples(), 0.0);
  }
}

// Runs the integrations.  Null when they all ran and are finite, else why not.
const char* integrate(const Problem& pb, const ExecPolicy& pol, const Bands& b, Perturbed& out) {
  if (b.count == 0) return nullptr;
  IntegrationPlan plan;
  make_plan(pb, plan);
  use_schedule(plan, out.schedule);
  std::vector<Trajectory> trajectories;
  for (int i = 1; i <= b.count; ++i)
    trajectories.push_back(Trajectory{&plan, out.p[i], &out.out[i]});
  const int tasks = b.count * pb.nc;
  const int threads = pass_threads(pol, PassWork::kGillSteps, tasks,
                                   static_cast<long long>(b.count) * integration_steps(plan));
  const int width = lockstep_width(tasks, threads, pol.lockstep);
  const progress::Job job(msg::kProgressBands, b.count * integration_steps(plan));
  if (!integrate_pass(trajectories.data(), b.count, threads, width)) return msg::kBandsTrap;
  for (int i = 1; i <= b.count; ++i)
    for (int a = 1; a <= pb.m; ++a)
      for (std::size_t e = 1; e < out.schedule.samples(); ++e)
        if (!std::isfinite(out.out[i][a][e])) return msg::kBandsNotFinite;
  return nullptr;
}

// The variance of the model's value y at the fit's p, g^T C_s g, where g[i]
// = (y - y_i) / step[i] from the perturbed values y_i (ys[1..count]).
struct Variance {
  const Bands& b;
  const Perturbed& pert;
  const ThetaMatrix& c;        // the unscaled covariance, in parameter order
  double ss;
  bool sigma_known;
  double operator()(double y, const double* ys) const {
    ThetaScratch<double> g(static_cast<std::size_t>(b.count) + 1);
    for (int i = 1; i <= b.count; ++i) {
      const long double base = y, moved = ys[i], step = pert.step[i];
      g[i] = static_cast<double>((base - moved) / step);
    }
    double acc = 0;  // g^T C g
    for (int i = 1; i <= b.count; ++i)
      for (int k = 1; k <= b.count; ++k) {
        const long double sum = acc, gi = g[i], gk = g[k], cik = c[b.free[i]][b.free[k]];
        acc = static_cast<double>(sum + gi * cik * gk);
      }
    // C is positive semi-definite; rounding can leave a direction it does
    // not resolve a hair below 0.
    if (acc < 0) acc = 0;
    if (sigma_known) return acc;
    const long double v = acc, sv = ss, dof = b.dof;
    return static_cast<double>(v * sv / dof);
  }
};

// y -+ q sqrt(variance).
void interval(double y, double q, double variance, double& lower, double& upper) {
  const double half = static_cast<double>(static_cast<long double>(q) * std::sqrt(variance));
  const long double yy = y, hh = half;
  lower = static_cast<double>(yy - hh);
  upper = static_cast<double>(yy + hh);
}

void confidence_bands(const Problem& pb, const std::vector<Curve>& curves, const Variance& var,
                      Bands& b) {
  b.curves.resize(pb.nc);
  ThetaVector ys(static_cast<std::size_t>(b.count) + 1);
  for (int k = 1; k <= pb.nc; ++k) {
    const Curve& base = curves[k - 1];
    CurveBand& band = b.curves[k - 1];
    band.lower.assign(pb.m + 1, Row());
    band.upper.assign(pb.m + 1, Row());
    for (int a = 1; a <= pb.m; ++a) {
      const std::size_t count = base.x[a].size();
      band.lower[a].resize(count);
      band.upper[a].resize(count);
      for (std::size_t j = 0; j < count; ++j) {
        for (int i = 1; i <= b.count; ++i) ys[i] = var.pert.at_curve(i, k, a, j);
        const double y = base.x[a][j];
        interval(y, b.quantile, var(y, ys.data()), band.lower[a][j], band.upper[a][j]);
      }
    }
  }
}

// The s.d. of a new measurement of the value y at point K of column c.
double new_sd(const Problem& pb, const FitSettings& set, double ss, int dof, int c, int K,
              double y) {
  double s = 1;
  if (!set.sigma_known) {
    const long double sv = ss, free = dof;
    s = std::sqrt(static_cast<double>(sv / free));
  }
  const long double ls = s, ly = y, wt = pb.wt[c][K];
  switch (pb.wg1) {
    case 2:
      return static_cast<double>(ls * std::fabs(ly));
    case 3:
      return static_cast<double>(ls / wt);  // the weight is 1/s.d.
    default:
      return s;
  }
}

void prediction_intervals(const Problem& pb, const FitSettings& set, const Table& calc,
                          const Variance& var, Bands& b) {
  b.points.reserve(static_cast<std::size_t>(pb.tn));
  ThetaVector ys(static_cast<std::size_t>(b.count) + 1);
  int K = 1;
  for (int k = 1; k <= pb.nc; ++k)
    for (int l = 0; l < pb.pnt[k]; ++l, ++K)
      for (int c = 1; c <= pb.nx; ++c) {
        const int a = pb.obx[c];
        PredictionPoint pt;
        pt.condition = k;
        pt.t = pb.obs[0][K];
        pt.x = a;
        pt.calculated = calc[a][K];
        for (int i = 1; i <= b.count; ++i) ys[i] = var.pert.at_point(i, a, K, calc);
        pt.sd_new = new_sd(pb, set, var.ss, b.dof, c, K, pt.calculated);
        const long double model = var(pt.calculated, ys.data()), sd = pt.sd_new;
        const double variance = static_cast<double>(model + sd * sd);
        interval(pt.calculated, b.quantile, variance, pt.lower, pt.upper);
        b.points.push_back(pt);
      }
}

}  // namespace

Bands linear_bands(const Problem& pb, const FitSettings& set, const ExecPolicy& pol,
                   const FitSummary& fit, const FitStatistics& stats,
                   const std::vector<Curve>* curves, const Table* calc) {
  Bands b;
  b.dof = residual_dof(pb, set);
  b.quantile = set.sigma_known ? normal_quantile_975() : t_quantile_975(b.dof);
  b.free.assign(static_cast<std::size_t>(pb.n) + 1, 0);
  b.count = free_list(pb, set, b.free.data());
  b.reason = no_bands(pb, set, fit, stats, b, curves, calc);
  if (b.reason != nullptr) return b;
  try {
    Perturbed pert;
    set_up(pb, set, fit.p.data(), b, pert);
    b.reason = integrate(pb, pol, b, pert);
    if (b.reason != nullptr) return b;
    const Variance var{b, pert, stats.covariance, fit.ss, set.sigma_known};
    confidence_bands(pb, *curves, var, b);
    prediction_intervals(pb, set, *calc, var, b);
  } catch (const std::bad_alloc&) {
    // The record goes on without them, as it does without the undamped
    // covariance.
    std::vector<CurveBand>().swap(b.curves);
    std::vector<PredictionPoint>().swap(b.points);
    b.reason = msg::kBandsMemory;
    return b;
  }
  b.made = true;
  return b;
}

}  // namespace vornak
