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

int free_list(const Problem& pb, const FitSettings& set, int* free) {
  int count = 0;
  for (int q = 1; q <= pb.n; ++q)
    if (!set.fixed[q]) free[++count] = q;
  return count;
}

namespace {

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
  size_parameter_tables(pb.n, w);
  const bool marquardt = set.lsm == 2;
  w.wg2 = marquardt ? pb.tn + pb.n + 1 : pb.tn + 1;
  for (int r = 0; r <= pb.n; ++r) {
    size_row(w.sens[r], w.wg2);
    if (marquardt) size_row(w.sens_keep[r], pb.tn + 1);
  }
  for (int i = 1; i <= pb.nx; ++i) size_row(w.ybase[i], pb.nt + 1);
  for (int a = 1; a <= pb.m; ++a) size_row(w.calc[a], pb.nt + 2);
}

void release_pass_tables(FitTables& w) {
  std::vector<Table>().swap(w.col_calc);
  Table().swap(w.scratch_calc);
}

long long truncate_steps(long double quotient) {
  // An infinite quotient (a zero interval) counts no steps, like a NaN one:
  // saturating it would have a zero interval run INT_MAX steps in place.
  if (!std::isfinite(quotient)) return 0;
  if (quotient >= static_cast<long double>(INT_MAX)) return INT_MAX;
  if (quotient <= static_cast<long double>(INT_MIN)) return INT_MIN;
  return static_cast<long long>(quotient);
}

long long data_step(double tau, double dt) {
  const long double t = tau;
  return truncate_steps(t / dt);
}

bool step_reached(double tau, double dt, long long step, long long nn, long long previous) {
  const long double t = tau;
  return std::isfinite(t / dt) && step >= 0 && step < nn && step > previous;
}

double sampled_time(const Problem& pb, int k, int K) {
  const long double t0 = pb.t0[k], h = pb.dt[k];
  const long long step = data_step(pb.obs[0][K], pb.dt[k]);
  return static_cast<double>(t0 + static_cast<long double>(step) * h);
}

}  // namespace vornak
