// The parts of a problem: free parameters, a fit's tables, step counts.
#include "core/problem.h"

#include <climits>
#include <cmath>

namespace vornak {

int free_count(const Problem& pb, const FitSettings& set) {
  int count = 0;
  for (int q = 1; q <= pb.n; ++q)
    if (!set.fixed[q]) ++count;
  return count;
}

// Slot 0 of free is never written, so the caller's array needs count + 1 slots. With n = 4 and
// only parameter 2 held, free[1..3] is 1, 3, 4 and the result is 3.
int free_list(const Problem& pb, const FitSettings& set, int* free) {
  int count = 0;
  for (int q = 1; q <= pb.n; ++q)
    if (!set.fixed[q]) free[++count] = q;
  return count;
}

int residual_dof(const Problem& pb, const FitSettings& set) {
  return pb.tn - free_count(pb, set);
}

namespace {

// Zero-fills only when the length changes, so a row that already fits keeps its old values.
// derive_data depends on this: the type 3 divisors must survive its sizing of wt.
void size_row(Row& row, std::size_t length) {
  if (row.size() != length) row.assign(length, 0.0);
}

}  // namespace

void size_parameter_tables(int n, FitTables& w) {
  const std::size_t slots = static_cast<std::size_t>(n) + 1;
  for (ThetaVector* v : {&w.p, &w.pcur, &w.pold, &w.dp})
    if (v->size() < slots) v->resize(slots, 0.0);
  if (w.perm.size() < slots) w.perm.resize(slots, 0);
  if (w.cov.n() < n) w.cov.assign(n, 0);
  // sens and sens_keep have a row per parameter.
  if (w.sens.size() < slots) w.sens.resize(slots);
  if (w.sens_keep.size() < slots) w.sens_keep.resize(slots);
}

void size_fit_tables(const Problem& pb, const FitSettings& set, FitTables& w) {
  // Comes first because the loop below indexes sens and sens_keep up to row n, which may not exist
  // until this call.
  size_parameter_tables(pb.n, w);
  const bool marquardt = set.lsm == 2;
  // Marquardt rows carry n further slots after the residuals: with tn = 12 and n = 3 a row has 16
  // entries instead of 13, slot 0 included.
  w.wg2 = marquardt ? pb.tn + pb.n + 1 : pb.tn + 1;
  for (int r = 0; r <= pb.n; ++r) {
    size_row(w.sens[r], w.wg2);
    if (marquardt) size_row(w.sens_keep[r], pb.tn + 1);
  }
  for (int i = 1; i <= pb.nx; ++i) size_row(w.ybase[i], pb.nt + 1);
  for (int a = 1; a <= pb.m; ++a) size_row(w.calc[a], pb.nt + 2);
}

void release_pass_tables(FitTables& w) {
  // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
  std::vector<Table>().swap(w.col_calc);
  Table().swap(w.scratch_calc);
}

long long truncate_steps(long double quotient) {
  // An infinite quotient (a zero interval) counts no steps, like a NaN one:
  // saturating it would have a zero interval run INT_MAX steps in place.
  if (!std::isfinite(quotient)) return 0;
  // The limits are tested before the cast, since converting an out-of-range floating value to an
  // integer is undefined. A quotient of 3e9 becomes INT_MAX.
  if (quotient >= static_cast<long double>(INT_MAX)) return INT_MAX;
  if (quotient <= static_cast<long double>(INT_MIN)) return INT_MIN;
  return static_cast<long long>(quotient);
}

long long data_step(double tau, double dt, DataSteps rule) {
  const long double t = tau;
  // For tau = 0.3 and dt = 0.1 the stored doubles give a quotient just below 3: kTruncate returns
  // 2, kNearest returns 3.
  const long double s = t / dt;
  if (rule == DataSteps::kNearest && std::isfinite(s)) {
    const long double k = std::nearbyint(s);  // rounding to nearest, ties to even
    if (std::fabs(s - k) <= kNearestStepTolerance) return truncate_steps(k);
  }
  return truncate_steps(s);
}

bool step_reached(double tau, double dt, long long step, long long nn, long long previous) {
  const long double t = tau;
  // The quotient is tested again because truncate_steps turns an infinite or NaN one into 0, which
  // would otherwise pass as a valid first step.
  return std::isfinite(t / dt) && step >= 0 && step < nn && step > previous;
}

void count_residuals(Problem& pb) { pb.tn = pb.nt * pb.nx; }

void derive_data(Problem& pb) {
  count_residuals(pb);
  for (int i = 1; i <= pb.nx; ++i) size_row(pb.wt[i], pb.nt + 1);
  if (pb.wg1 == 1) {
    for (int i = 1; i <= pb.nx; ++i)
      for (int K = 1; K <= pb.nt; ++K) pb.wt[i][K] = 1;
  } else if (pb.wg1 == 2) {
    double ymin = 1.0;  // smallest non-zero |y|, but never above 1
    for (int i = 1; i <= pb.nx; ++i)
      for (int K = 1; K <= pb.nt; ++K) {
        const double y = pb.obs[i][K];
        if (y != 0 && std::fabs(y) <= ymin) ymin = std::fabs(y);
      }
    for (int i = 1; i <= pb.nx; ++i)
      for (int K = 1; K <= pb.nt; ++K) {
        const long double y = pb.obs[i][K];
        // Values 0, 0.5 and 4 give ymin = 0.5 and weights 2, 2 and 0.25, so a zero observation
        // weighs as much as the smallest non-zero one, or 1 if none is below 1.
        pb.wt[i][K] = y != 0 ? std::fabs(1 / y) : 1 / static_cast<long double>(ymin);
      }
  } else if (pb.wg1 == 3) {
    for (int i = 1; i <= pb.nx; ++i)
      for (int K = 1; K <= pb.nt; ++K) {
        const long double w = pb.wt[i][K];
        pb.wt[i][K] = std::fabs(1 / w);
      }
  }
}

void derive_steps(Problem& pb, int k) {
  const long double t0 = pb.t0[k], tf = pb.tf[k], dt = pb.dt[k];
  // Always truncates, whatever data_steps says. With a positive dt, tf before t0 can give a
  // negative count, which derive_schedule leaves out of the total.
  pb.nn[k] = truncate_steps((tf - t0) / dt);
}

SamplingFault derive_schedule(Problem& pb) {
  const std::size_t entries = static_cast<std::size_t>(pb.nt) + 2;
  if (pb.stepat.size() != entries) pb.stepat.assign(entries, 0);
  pb.stepat[entries - 1] = 0;
  pb.nn[0] = 0;
  SamplingFault fault;
  int K = 1;
  for (int k = 1; k <= pb.nc; ++k) {
    // Restarts for each condition, so its first point may fall on step 0. Two points on the same
    // step make the second one a fault.
    long long previous = -1;
    for (int l = 0; l < pb.pnt[k]; ++l, ++K) {
      const double tau = pb.obs[0][K];
      const long long steps = data_step(tau, pb.dt[k], pb.data_steps);
      // During the loop nn[0] holds the steps of the earlier conditions: after one of 100 steps, a
      // point at step 10 of the next is stored as 110. Refused points are stored too, and only the
      // first fault is kept.
      pb.stepat[K] = steps + pb.nn[0];
      const bool reachable = step_reached(tau, pb.dt[k], steps, pb.nn[k], previous);
      if (!reachable && !fault) fault = SamplingFault{K, k, l + 1};
      previous = steps;
    }
    // A condition with no steps (nn[k] <= 0) adds nothing to the integrator's
    // step counter, so it must add nothing here either: otherwise the points of
    // every later condition would be sampled from another condition's course.
    if (pb.nn[k] > 0) pb.nn[0] = pb.nn[0] + pb.nn[k];
  }
  return fault;
}

SamplingFault make_problem(Problem& pb) {
  if (!pb.map.empty()) pb.n = pb.map.size();
  derive_data(pb);
  for (int k = 1; k <= pb.nc; ++k) derive_steps(pb, k);
  // Must follow derive_steps for every condition, because it reads each nn[k] both as a limit and
  // as an offset.
  return derive_schedule(pb);
}

double sampled_time(const Problem& pb, int k, int K) {
  const long double t0 = pb.t0[k], h = pb.dt[k];
  const long long step = data_step(pb.obs[0][K], pb.dt[k], pb.data_steps);
  // This is a time on the integration grid, not the observed one: t0 = 5, dt = 0.5 and tau = 1.3
  // give step 2 and time 6.
  return static_cast<double>(t0 + static_cast<long double>(step) * h);
}

}  // namespace vornak
