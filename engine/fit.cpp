// The estimation loop.
//
// Each loop takes finite-difference sensitivities at the base parameters
// pold, solves the linearised problem by pivoted Gram-Schmidt, integrates at
// the trial parameters pcur and judges the trial's sum of squares.  Damping
// Gauss-Newton halves a damping factor on the whole step until a trial
// succeeds; Marquardt solves an augmented problem with rows sqrt(lambda)*I and
// adapts lambda from the ratio of actual to predicted reduction, with
// Fletcher's cutoff lambda_c below which lambda drops to 0.
//
// A parameter on the log scale (FitSettings::log_scale) is fitted as ln p:
// its sensitivities are taken on ln p and its steps added to ln p, while
// its convergence test compares the change of p with p.  The factor, and
// so the covariance, is that of ln p until the fit ends, when the
// diagonal of cov is turned into the variances of p (var p = p^2 var ln p,
// p where the factor's sensitivities were taken).  A parameter whose p
// ends below the normal doubles (0 or subnormal, ln p below -708.4) or
// infinite has left the range in which ln p and p are each other's image:
// the summary marks it unbounded, and its statistics are not determined.
#include "engine/fit.h"

#include <cfloat>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "core/messages.h"
#include "engine/error.h"
#include "engine/gram_schmidt.h"
#include "engine/jacobian.h"
#include "engine/lookahead.h"
#include "engine/rkg.h"
#include "engine/sum.h"
#include "models/guarded.h"

namespace vornak {

namespace {

constexpr double kDampEnd = 0.00005;      // damping factor that counts as run out
constexpr double kSsTolerance = 1.00001;  // relative ss increase still acceptable
constexpr double kLambdaLimit = 1000000;  // largest lambda before the run stops

// Calls the observer's pass_ends when a pass ends, however it ends.
class Pass {
 public:
  Pass(FitObserver& observer, const char* what, long long steps) : observer_(observer) {
    observer_.pass_begins(what, steps);
  }
  ~Pass() { observer_.pass_ends(); }
  Pass(const Pass&) = delete;
  Pass& operator=(const Pass&) = delete;

 private:
  FitObserver& observer_;
};

// The run variables of one fit.
struct Run {
  const FitContext f;
  FitObserver& observer;
  double damp;         // the damping factor, halved and doubled by the loop
  FitEnd end = FitEnd::kConverged;
  double ss = 0;       // sum of squares of the most recent sum()
  double ss_prev = 0;  // sum of squares a trial has to beat
  int loop = 1;        // loop in progress
  int status = 1;      // remark of the next printed loop
  int rank = 0;        // rank of the most recent factorisation
  bool converted = false;  // error() has been applied to the most recent factorisation
  ThetaMatrix r_factor{};  // cov as gram_schmidt left it, before error()
  double factor_lambda = NAN;    // lambda of the damping rows of that factorisation; NaN: none
  ThetaVector sens_p = ThetaVector(kPSlots);    // the base of the most recent sensitivities
  ThetaVector factor_p = ThetaVector(kPSlots);  // the base of those that the most recent
                                                // factorisation took
  LookAhead ahead = {};  // sensitivity integrations run beside the last trial
  ThetaScratch<double> gstep{};  // the damped Gauss-Newton step, for the convergence test

  void integrate() {
    const Pass pass(observer, msg::kProgressIntegration, ahead_steps(f));
    // An accepted trial is followed by sensitivities at its parameters:
    // where threads are left over, their integrations run beside it.
    integrate_ahead(f, ahead, f.w.calc, f.pb.stepat);
    ss = sum(f.pb, f.pb.obs, f.w.sens, f.w.calc, f.pb.wt);
    observer.integrated(ss);
  }
  void sensitivities(const double* pbase) {
    if (sens_p.size() < static_cast<std::size_t>(f.pb.n) + 1) {
      sens_p.resize(static_cast<std::size_t>(f.pb.n) + 1);
      factor_p.resize(sens_p.size());
    }
    for (int j = 1; j <= f.pb.n; ++j) sens_p[j] = pbase[j];
    const Pass pass(observer, msg::kProgressSensitivity, free_count(f) * integration_steps(f.pb));
    jacobian_ahead(f, ahead, f.pb.stepat, f.w.calc, f.w.ybase, pbase, f.w.sens, f.w.sens_keep,
                   f.pb.wt);
  }
  // Factorises sens over its rows 1..rows, with damping rows of lambda
  // below the design matrix (NaN: none).
  void factorise(int rows, double lambda = NAN) {
    rank = gram_schmidt(f.pol, f.pb.n, rows, f.w.sens, f.w.dp.data(), f.w.cov, f.w.perm.data());
    factor_lambda = lambda;
    std::copy(sens_p.begin(), sens_p.end(), factor_p.begin());
    converted = false;
    observer.factorised(rank);
  }
  void convert() {
    r_factor = f.w.cov;
    error(rank, f.w.perm.data(), f.w.cov);
    converted = true;
  }
  // An accepted loop: told (the base pold then moves to pcur), counted.
  // False: the observer stops the fit.
  bool accept_loop() {
    const bool go_on = observer.accepted(f.pb.n, f.w.pold.data(), f.w.pcur.data(), ss, loop, status);
    for (int i = 1; i <= f.pb.n; ++i) f.w.pold[i] = f.w.pcur[i];
    status = 1;
    ++loop;
    return go_on;
  }
  // The convergence test on ss and on every |step| against |p|; the step
  // of a parameter on the log scale is that of p, p (1 - exp(-step)).
  bool converged(const double* step) const {
    const long double drop = static_cast<long double>(ss_prev) - ss;
    if (drop > static_cast<long double>(f.set.conv_ss) * ss) return false;
    for (int j = 1; j <= f.pb.n; ++j) {
      if (f.set.fixed[j]) continue;  // held, not fitted: nothing to converge
      const long double lhs = static_cast<long double>(f.set.conv_p) * std::fabs(f.w.pcur[j]);
      long double s = step[j];
      if (f.set.log_scale[j]) s = f.w.pcur[j] * (1 - std::exp(-s));
      if (!(lhs > std::fabs(s))) return false;
    }
    return true;
  }
  void tell(const char* text) { observer.message(text); }
  void finish(FitEnd how) {
    end = how;
    // The passes' tables are not needed by the report and the checks after
    // the fit, which then have their room.
    release_pass_tables(f.w);
    if (!converted) convert();
    // The variances of ln p as those of p, to first order, at the p of
    // the factor: after a last step that no fresh sensitivities followed,
    // that is the step's base.
    for (int j = 1; j <= f.pb.n; ++j) {
      if (!f.set.log_scale[j]) continue;
      const long double v = f.w.cov[j][j], p = factor_p[j];
      f.w.cov[j][j] = static_cast<double>(v * p * p);
    }
  }
  // Parameter j at base moved by step: base + step, or exp(ln base + step)
  // on the log scale.
  double moved(int j, double base, double step) const {
    const long double b = base, s = step;
    if (f.set.log_scale[j]) return static_cast<double>(std::exp(std::log(b) + s));
    return static_cast<double>(b + s);
  }

  void gauss_newton();
  void marquardt();
  void iterate();
};

void Run::gauss_newton() {
  const int n = f.pb.n;
  int failcount = 0;
  for (;;) {
    // The sum of squares to beat is the one at the start of the loop.
    ss_prev = ss;
    bool new_sensitivities = true;
    for (;;) {
      if (new_sensitivities) {
        sensitivities(f.w.pold.data());
        if (observer.halted()) return finish(FitEnd::kStopped);
        factorise(f.pb.tn);
        // After the base has moved within this loop, say so.
        if (failcount > 0) observer.base_moved(loop);
      }
      // Trial at damp * dp, integrated and judged.
      for (int j = 1; j <= n; ++j) {
        const long double factor = damp, dpj = f.w.dp[j];
        f.w.cov[j][0] = factor * dpj;
      }
      for (int k = 1; k <= rank; ++k) {
        const int pk = f.w.perm[k];
        f.w.pcur[pk] = moved(pk, f.w.pold[pk], f.w.cov[pk][0]);
      }
      for (int j = 1; j <= n; ++j) f.w.p[j] = f.w.pcur[j];
      integrate();
      if (observer.halted()) return finish(FitEnd::kStopped);
      if (static_cast<long double>(ss_prev) > ss) break;
      // No smaller ss: halve the factor; an infinite factor cannot run out by halving,
      // so it counts as run out at once.
      {
        const long double factor = damp;
        damp = factor * 0.5;
      }
      if (static_cast<long double>(damp) > kDampEnd && std::isfinite(damp)) {
        new_sensitivities = false;
        continue;
      }
      ++failcount;
      if (failcount > 5) {
        for (int j = 1; j <= n; ++j) f.w.pcur[j] = f.w.pold[j];
        tell(msg::kNoSmallerFirst);
        tell(msg::kStopNonConvergent);
        return finish(FitEnd::kNoSmallerSs);
      }
      for (int j = 1; j <= n; ++j) f.w.pold[j] = f.w.pcur[j];
      {
        const long double factor = damp;
        damp = factor * 2;
      }
      const long double limit = static_cast<long double>(kSsTolerance) * ss_prev;
      if (static_cast<long double>(ss) > limit) {
        new_sensitivities = true;
        continue;
      }
      status = 2;
      break;
    }
    // Accepted: a factor below 1 grows again, and the loop is told.
    if (1 > static_cast<long double>(damp)) {
      const long double factor = damp;
      damp = factor * 2;
    }
    if (!accept_loop()) return finish(FitEnd::kStopped);
    failcount = 0;
    if (loop > f.set.maxloop) {
      tell(msg::kLoopMaximum);
      tell(msg::kStopLoopMaximum);
      return finish(FitEnd::kLoopMaximum);
    }
    // Converged: fresh sensitivities at the result for the statistics.
    gstep.resize(static_cast<std::size_t>(n) + 1);
    for (int j = 1; j <= n; ++j) gstep[j] = f.w.cov[j][0];
    if (converged(gstep.data())) {
      sensitivities(f.w.pcur.data());
      factorise(f.pb.tn);
      return finish(FitEnd::kConverged);
    }
  }
}

void Run::marquardt() {
  const int n = f.pb.n;
  double lambda = 0;    // never negative
  double lambda_c = 0;  // cutoff, the last value of trace()
  for (;;) {
    // Sensitivities at the base, kept with the residuals for the retries.
    ss_prev = ss;
    sensitivities(f.w.pold.data());
    if (observer.halted()) return finish(FitEnd::kStopped);
    for (int e = 1; e <= f.pb.tn; ++e) f.w.sens_keep[0][e] = f.w.sens[0][e];
    for (;;) {
      // Damping rows sqrt(lambda)*I below the design matrix, solved with them.
      for (int r = 0; r <= n; ++r)
        for (int i = 1; i <= n; ++i) f.w.sens[r][f.pb.tn + i] = 0;
      const double root = guarded_sqrt(lambda);
      for (int i = 1; i <= n; ++i) f.w.sens[i][f.pb.tn + i] = f.set.fixed[i] ? 0 : root;
      factorise(f.pb.tn + n, lambda);
      // Trial at pold + dp, integrated.
      for (int k = 1; k <= rank; ++k) {
        const int pk = f.w.perm[k];
        f.w.pcur[pk] = moved(pk, f.w.pold[pk], f.w.dp[pk]);
      }
      for (int j = 1; j <= n; ++j) f.w.p[j] = f.w.pcur[j];
      integrate();
      if (observer.halted()) return finish(FitEnd::kStopped);
      // Predicted reduction ||R dp||^2 + lambda ||dp||^2.
      double pred = 0;
      for (int k = 1; k <= rank; ++k) {
        double t = 0;
        for (int l = 1; l <= rank; ++l) {
          const long double acc = t, r = f.w.cov[f.w.perm[k]][f.w.perm[l]], d = f.w.dp[f.w.perm[l]];
          t = acc + r * d;
        }
        const long double tt = t, pp = pred, lam = lambda, dk = f.w.dp[f.w.perm[k]];
        pred = (tt * tt + pp) + (lam * dk) * dk;
      }
      double ratio;
      {
        const long double prev = ss_prev, now = ss, pr = pred;
        ratio = (prev - now) / pr;
      }
      // A trial whose ss is not a number is judged as the worst possible one.
      if (std::isnan(ss)) ratio = -INFINITY;
      // Update lambda from the ratio of actual to predicted reduction.
      const double lambda_before = lambda;
      if (static_cast<long double>(ratio) > 0.75L) {
        lambda = static_cast<long double>(lambda) / 2;
        convert();
        lambda_c = trace(n, f.w.cov);
        if (static_cast<long double>(lambda_c) > lambda) lambda = 0;
      } else if (0.25L > ratio) {
        double nu;
        {
          const long double r = ratio;
          nu = 2 - r;
        }
        if (static_cast<long double>(nu) > 10) {
          nu = 10;
        } else if (2 > static_cast<long double>(nu)) {
          nu = 2;
        }
        if (0 >= static_cast<long double>(lambda)) {
          convert();
          lambda_c = trace(n, f.w.cov);
          lambda = lambda_c;
          nu = static_cast<long double>(nu) / 2;
        }
        {
          const long double lam = lambda, f = nu;
          lambda = lam * f;
        }
        if (static_cast<long double>(lambda) > kLambdaLimit) {
          tell(msg::kLambdaLimit);
          tell(msg::kNoSmaller);
          tell(msg::kStopNonConvergent);
          return finish(FitEnd::kLambdaLimit);
        }
      }
      // Accept or reject the trial.
      if (static_cast<long double>(ss_prev) > ss) {
        const long double limit = 10 * static_cast<long double>(lambda_c);
        if (static_cast<long double>(lambda) > limit) status = 3;
        break;
      }
      if (static_cast<long double>(kSsTolerance) * ss_prev > ss) {
        status = 2;
        break;
      }
      // Rejected.  lambda has to grow for the retry to differ; where it
      // cannot (a cutoff of 0 or not a number), the run stops as at the limit.
      if (!(static_cast<long double>(lambda) > lambda_before)) {
        tell(msg::kLambdaLimit);
        tell(msg::kNoSmaller);
        tell(msg::kStopNonConvergent);
        return finish(FitEnd::kLambdaNoGrowth);
      }
      for (int j = 1; j <= n; ++j) f.w.pcur[j] = f.w.pold[j];
      for (int r = 0; r <= n; ++r)
        for (int e = 1; e <= f.pb.tn; ++e) f.w.sens[r][e] = f.w.sens_keep[r][e];
    }
    // Accepted: the loop is told.
    if (!accept_loop()) return finish(FitEnd::kStopped);
    if (loop > f.set.maxloop) {
      tell(msg::kLoopMaximum);
      tell(msg::kStopLoopMaximum);
      return finish(FitEnd::kLoopMaximum);
    }
    // Converged: fresh sensitivities at the result, without damping rows.
    if (converged(f.w.dp.data())) {
      sensitivities(f.w.pcur.data());
      factorise(f.pb.tn);
      return finish(FitEnd::kConverged);
    }
  }
}

// The loop of the chosen method from the current parameters, once the
// start's sum of squares is known.
void Run::iterate() {
  for (int j = 1; j <= f.pb.n; ++j) f.w.pold[j] = f.w.p[j];
  if (f.set.lsm == 2) {
    marquardt();
  } else {
    gauss_newton();
  }
}

// The summary of a run as it stands.
FitSummary summary_of(const Run& run, const double* start) {
  const FitContext& f = run.f;
  FitSummary out;
  out.end = run.end;
  out.loop = run.loop;
  out.ss = run.ss;
  out.ss_finite = std::isfinite(run.ss);
  out.rank = run.rank;
  const int n = f.pb.n;
  out.perm = f.w.perm;
  out.p = f.w.pcur;
  out.r = run.r_factor;
  if (out.r.n() < n) out.r.assign(n, 0);  // no factorisation was converted
  out.cov = f.w.cov;
  out.lambda = run.factor_lambda;
  out.initial_p.assign(start, start + n + 1);
  out.damp = f.set.damp;
  for (int q = 1; q <= f.pb.n; ++q) out.log_scale[q] = f.set.log_scale[q];
  out.factor_p = run.factor_p;
  out.unbounded.assign(static_cast<std::size_t>(n) + 1 > out.unbounded.size()
                           ? static_cast<std::size_t>(n) + 1 : out.unbounded.size(), 0);
  // ln p beyond the range whose exp is a normal double: the data did not
  // hold it there.
  for (int q = 1; q <= f.pb.n; ++q) {
    if (!f.set.log_scale[q] || f.set.fixed[q]) continue;
    const long double p = out.p[q];
    if (p < static_cast<long double>(DBL_MIN)) out.unbounded[q] = -1;
    if (p > static_cast<long double>(DBL_MAX)) out.unbounded[q] = 1;
  }
  return out;
}

// The run from start: the integration at the start values, then the loop.
void run_from(Run& run, const double* start) {
  std::optional<QuietTrap> quiet;
  if (!run.observer.reports_trap()) quiet.emplace();
  const FitContext& f = run.f;
  for (int j = 1; j <= f.pb.n; ++j) f.w.pcur[j] = start[j];
  for (int j = 1; j <= f.pb.n; ++j) f.w.p[j] = f.w.pcur[j];
  run.integrate();
  run.observer.started(run.ss);
  run.iterate();
}

}  // namespace

FitSummary fit(const Problem& pb, const FitSettings& set, const ExecPolicy& pol,
               const double* start, FitTables& w, FitObserver& observer) {
  const ThetaVector from(start, start + pb.n + 1);
  Run run{{pb, set, pol, w}, observer, set.damp};
  run_from(run, from.data());
  return summary_of(run, from.data());
}

FitSummary fit(const Problem& pb, const FitSettings& set, const ExecPolicy& pol,
               const double* start, FitObserver& observer) {
  FitTables w;
  size_fit_tables(pb, set, w);
  return fit(pb, set, pol, start, w, observer);
}

FitSummary fit_caught(const Problem& pb, const FitSettings& set, const ExecPolicy& pol,
                      const double* start, FitTables& w, FitObserver& observer) {
  const ThetaVector from(start, start + pb.n + 1);
  Run run{{pb, set, pol, w}, observer, set.damp};
  FitEnd failed;
  try {
    run_from(run, from.data());
    return summary_of(run, from.data());
  } catch (const MathError&) {
    failed = FitEnd::kTrap;
  } catch (const std::bad_alloc&) {
    failed = FitEnd::kNoMemory;
  }
  release_pass_tables(w);
  run.end = failed;
  return summary_of(run, from.data());
}

}  // namespace vornak
