// The estimation loop.
//
// Each loop takes finite-difference sensitivities at the base parameters
// pold, solves the linearised problem by pivoted Gram-Schmidt, integrates at
// the trial parameters pcur and judges the trial's sum of squares.  Damping
// Gauss-Newton halves a damping factor on the whole step until a trial
// succeeds; Marquardt solves an augmented problem with rows sqrt(lambda)*I and
// adapts lambda from the ratio of actual to predicted reduction, with
// Fletcher's cutoff lambda_c below which lambda drops to 0.
#include "driver/estimate.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "console/ask.h"
#include "models/guarded.h"
#include "core/messages.h"
#include "core/outputs.h"
#include "core/progress.h"
#include "engine/error.h"
#include "engine/gram_schmidt.h"
#include "engine/jacobian.h"
#include "engine/lookahead.h"
#include "engine/rkg.h"
#include "engine/sum.h"
#include "report/cycleprint.h"
#include "report/finalout.h"
#include "driver/options.h"
#include "driver/profile.h"
#include "report/results.h"

namespace vornak {

int build_stepat(State& s) {
  s.nn[0] = 0;
  int K = 1;
  int first_unreachable = 0;
  for (int k = 1; k <= s.nc; ++k) {
    long long previous = -1;
    for (int l = 0; l < s.pnt[k]; ++l, ++K) {
      const double tau = s.obs[0][K];
      const long long steps = data_step(tau, s.dt[k]);
      s.stepat[K] = steps + s.nn[0];
      const bool reachable = step_reached(tau, s.dt[k], steps, s.nn[k], previous);
      if (!reachable && first_unreachable == 0) first_unreachable = K;
      previous = steps;
    }
    // A condition with no steps (nn[k] <= 0) adds nothing to the integrator's
    // step counter, so it must add nothing here either: otherwise the points of
    // every later condition would be sampled from another condition's course.
    if (s.nn[k] > 0) s.nn[0] = s.nn[0] + s.nn[k];
  }
  return first_unreachable;
}

namespace {

constexpr double kDampEnd = 0.00005;      // damping factor that counts as run out
constexpr double kSsTolerance = 1.00001;  // relative ss increase still acceptable
constexpr double kLambdaLimit = 1000000;  // largest lambda before the run stops

// The run variables of one estimation.
struct Run {
  State& s;
  Input* in;           // the dialog; null for a quiet refit
  bool quiet = false;  // a refit: no printing, no report, no record
  FitEnd end = FitEnd::kConverged;
  double ss = 0;       // sum of squares of the most recent sum()
  double ss_prev = 0;  // sum of squares a trial has to beat
  int loop = 1;        // loop in progress
  int status = 1;      // remark of the next printed loop
  int rank = 0;        // rank of the most recent factorisation
  bool converted = false;  // error() has been applied to the most recent factorisation
  double r_factor[kPSlots][kPSlots] = {};  // cov as gram_schmidt left it, before error()
  double factor_lambda = NAN;    // lambda of the damping rows of that factorisation; NaN: none
  const FitStart start = fit_start(s);  // the typed settings, for the results
  LookAhead ahead = {};  // sensitivity integrations run beside the last trial

  void integrate() {
    std::optional<progress::Job> job;
    if (!quiet) job.emplace(msg::kProgressIntegration, ahead_steps(s));
    // An accepted trial is followed by sensitivities at its parameters:
    // where threads are left over, their integrations run beside it.
    integrate_ahead(s, ahead, s.calc, s.stepat);
    ss = sum(s, s.obs, s.sens, s.calc, s.wt);
    s.ss = ss;
  }
  void sensitivities(const double* pbase) {
    std::optional<progress::Job> job;
    if (!quiet) job.emplace(msg::kProgressSensitivity, free_count(s) * integration_steps(s));
    jacobian_ahead(s, ahead, s.stepat, s.calc, s.ybase, pbase, s.sens, s.sens_keep, s.wt);
  }
  // Factorises sens over its rows 1..rows, with damping rows of lambda
  // below the design matrix (NaN: none).
  void factorise(int rows, double lambda = NAN) {
    rank = gram_schmidt(s, rows, s.sens, s.dp, s.cov, s.perm);
    factor_lambda = lambda;
    converted = false;
    s.rank = rank;
    s.have_results = true;
  }
  void convert() {
    std::memcpy(r_factor, s.cov, sizeof r_factor);
    error(rank, s.perm, s.cov);
    converted = true;
  }
  // An accepted loop: printed (which moves the base pold to pcur), counted.
  void print_loop() {
    if (quiet) {
      for (int i = 1; i <= s.n; ++i) s.pold[i] = s.pcur[i];
    } else {
      cycleprint(s.n, s.pold, s.pcur, ss, loop, status);
    }
    status = 1;
    ++loop;
    s.loop = loop;
  }
  // The convergence test on ss and on every |step| against |p|.
  bool converged(const double* step) const {
    const long double drop = static_cast<long double>(ss_prev) - ss;
    if (drop > static_cast<long double>(s.conv_ss) * ss) return false;
    for (int j = 1; j <= s.n; ++j) {
      if (s.fixed[j]) continue;  // held, not fitted: nothing to converge
      const long double lhs = static_cast<long double>(s.conv_p) * std::fabs(s.pcur[j]);
      if (!(lhs > std::fabs(static_cast<long double>(step[j])))) return false;
    }
    return true;
  }
  // The run's messages, unless it is a quiet refit.
  void tell(const char* text) {
    if (!quiet) say_text(text);
  }
  void finish(FitEnd how) {
    end = how;
    // The passes' tables are not needed by the report and the checks after
    // the fit, which then have their room.
    release_pass_tables(s);
    s.run_stopped = false;
    if (!converted) convert();
    s.ss = ss;
    s.loop = loop;
    s.rank = rank;
    if (quiet) return;
    if (!fit_options().profile) {
      fit_ended(s, start, how, loop, rank, ss, r_factor, factor_lambda);
      finalout(s, *in, loop, rank, s.perm, ss, s.pcur, s.cov, s.obs, s.calc, 1);
      return;
    }
    // The record waits for the profiles, which follow the report; a report
    // that does not end still leaves its record, without them.
    const IntegrationCheck check = check_fit(s, ss);
    try {
      finalout(s, *in, loop, rank, s.perm, ss, s.pcur, s.cov, s.obs, s.calc, 1);
    } catch (...) {
      record_fit(s, start, how, loop, rank, ss, r_factor, factor_lambda, check,
                 {profiles_section(s, nullptr, how, loop, ss)});
      throw;
    }
    {
      // A stop signal waits for the profiles to end and their record.
      const outputs::Unit unit;
      const ProfileSet profiles = profile_fit(s, start, loop, rank, ss);
      record_fit(s, start, how, loop, rank, ss, r_factor, factor_lambda, check,
                 {profiles_section(s, &profiles, how, loop, ss)});
    }
    // Stopped by a signal: the dialog goes no further.  A Unit begun now
    // waits until the signal ends the program.
    if (outputs::stop_requested()) {
      const outputs::Unit stopped;
    }
  }

  void gauss_newton();
  void marquardt();
};

void Run::gauss_newton() {
  const int n = s.n;
  int failcount = 0;
  for (;;) {
    // The sum of squares to beat is the one at the start of the loop.
    ss_prev = ss;
    bool new_sensitivities = true;
    for (;;) {
      if (new_sensitivities) {
        sensitivities(s.pold);
        factorise(s.tn);
        // After the base has moved within this loop, say so.
        if (failcount > 0 && !quiet) say(msg::kFailSmaller, loop);
      }
      // Trial at damp * dp, integrated and judged.
      for (int j = 1; j <= n; ++j) {
        const long double damp = s.damp, dpj = s.dp[j];
        s.cov[j][0] = damp * dpj;
      }
      for (int k = 1; k <= rank; ++k) {
        const int pk = s.perm[k];
        const long double base = s.pold[pk], step = s.cov[pk][0];
        s.pcur[pk] = base + step;
      }
      for (int j = 1; j <= n; ++j) s.p[j] = s.pcur[j];
      integrate();
      if (static_cast<long double>(ss_prev) > ss) break;
      // No smaller ss: halve the factor; an infinite factor cannot run out by halving,
      // so it counts as run out at once.
      {
        const long double damp = s.damp;
        s.damp = damp * 0.5;
      }
      if (static_cast<long double>(s.damp) > kDampEnd && std::isfinite(s.damp)) {
        new_sensitivities = false;
        continue;
      }
      ++failcount;
      if (failcount > 5) {
        for (int j = 1; j <= n; ++j) s.pcur[j] = s.pold[j];
        tell(msg::kNoSmallerFirst);
        tell(msg::kStopNonConvergent);
        return finish(FitEnd::kNoSmallerSs);
      }
      for (int j = 1; j <= n; ++j) s.pold[j] = s.pcur[j];
      {
        const long double damp = s.damp;
        s.damp = damp * 2;
      }
      const long double limit = static_cast<long double>(kSsTolerance) * ss_prev;
      if (static_cast<long double>(ss) > limit) {
        new_sensitivities = true;
        continue;
      }
      status = 2;
      break;
    }
    // Accepted: a factor below 1 grows again, and the loop is printed.
    if (1 > static_cast<long double>(s.damp)) {
      const long double damp = s.damp;
      s.damp = damp * 2;
    }
    print_loop();
    failcount = 0;
    if (loop > s.maxloop) {
      tell(msg::kLoopMaximum);
      tell(msg::kStopLoopMaximum);
      return finish(FitEnd::kLoopMaximum);
    }
    // Converged: fresh sensitivities at the result for the statistics.
    double gstep[kPSlots];
    for (int j = 1; j <= n; ++j) gstep[j] = s.cov[j][0];
    if (converged(gstep)) {
      sensitivities(s.pcur);
      factorise(s.tn);
      return finish(FitEnd::kConverged);
    }
  }
}

void Run::marquardt() {
  const int n = s.n;
  double lambda = 0;    // never negative
  double lambda_c = 0;  // cutoff, the last value of trace()
  for (;;) {
    // Sensitivities at the base, kept with the residuals for the retries.
    ss_prev = ss;
    sensitivities(s.pold);
    for (int e = 1; e <= s.tn; ++e) s.sens_keep[0][e] = s.sens[0][e];
    for (;;) {
      // Damping rows sqrt(lambda)*I below the design matrix, solved with them.
      for (int r = 0; r <= n; ++r)
        for (int i = 1; i <= n; ++i) s.sens[r][s.tn + i] = 0;
      const double root = guarded_sqrt(lambda);
      for (int i = 1; i <= n; ++i) s.sens[i][s.tn + i] = s.fixed[i] ? 0 : root;
      factorise(s.tn + n, lambda);
      // Trial at pold + dp, integrated.
      for (int k = 1; k <= rank; ++k) {
        const int pk = s.perm[k];
        const long double base = s.pold[pk], step = s.dp[pk];
        s.pcur[pk] = base + step;
      }
      for (int j = 1; j <= n; ++j) s.p[j] = s.pcur[j];
      integrate();
      // Predicted reduction ||R dp||^2 + lambda ||dp||^2.
      double pred = 0;
      for (int k = 1; k <= rank; ++k) {
        double t = 0;
        for (int l = 1; l <= rank; ++l) {
          const long double acc = t, r = s.cov[s.perm[k]][s.perm[l]], d = s.dp[s.perm[l]];
          t = acc + r * d;
        }
        const long double tt = t, pp = pred, lam = lambda, dk = s.dp[s.perm[k]];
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
        lambda_c = trace(n, s.cov);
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
          lambda_c = trace(n, s.cov);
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
      for (int j = 1; j <= n; ++j) s.pcur[j] = s.pold[j];
      for (int r = 0; r <= n; ++r)
        for (int e = 1; e <= s.tn; ++e) s.sens[r][e] = s.sens_keep[r][e];
    }
    // Accepted: print the loop.
    print_loop();
    if (loop > s.maxloop) {
      tell(msg::kLoopMaximum);
      tell(msg::kStopLoopMaximum);
      return finish(FitEnd::kLoopMaximum);
    }
    // Converged: fresh sensitivities at the result, without damping rows.
    if (converged(s.dp)) {
      sensitivities(s.pcur);
      factorise(s.tn);
      return finish(FitEnd::kConverged);
    }
  }
}

// The loop of the chosen method from the current parameters, once the
// start's sum of squares is known.
void iterate(State& s, Run& run) {
  s.loop = 1;
  for (int j = 1; j <= s.n; ++j) s.pold[j] = s.p[j];
  if (s.lsm == 2) {
    run.marquardt();
  } else {
    run.gauss_newton();
  }
}

}  // namespace

FitEnd refit(State& s, int* iterations) {
  s.d = 0.000001;
  for (int j = 1; j <= s.n; ++j) s.p[j] = s.pcur[j];
  Run run{s, nullptr, true};
  run.integrate();
  iterate(s, run);
  *iterations = run.loop;
  return run.end;
}

void estimate(State& s, Input& in) {
  // Until the final report, what the run leaves is not a fitted result.
  s.run_stopped = true;
  s.d = 0.000001;
  const int unreachable = build_stepat(s);
  if (unreachable != 0) {
    int k = 1, first = 1;
    while (k < s.nc && unreachable >= first + s.pnt[k]) first += s.pnt[k++];
    say(msg::kUnreachablePoint, unreachable - first + 1, k, s.obs[0][unreachable]);
    return;
  }
  for (int j = 1; j <= s.n; ++j) s.p[j] = s.pcur[j];
  Run run{s, &in};
  run.integrate();
  say(msg::kInitialSs, run.ss);
  iterate(s, run);
}

}  // namespace vornak
