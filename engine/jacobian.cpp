// Finite-difference sensitivities.
//
// The n perturbed integrations are independent: with enough work each
// (parameter, condition) pair is a task of its own, every parameter with its
// own calc table (s.col_calc[q]).  The rows of sens are then formed from
// those tables, and the last one becomes calc, as the serial loop leaves it.
#include "engine/jacobian.h"

#include <utility>

#include "engine/parallel.h"
#include "engine/rkg.h"

namespace vornak {

namespace {

// The increment of parameter q: pbase[q] * d, or d itself for a parameter
// at exactly 0 (which would get h = 0 and a 0/0 column).
double increment(const State& s, const double* pbase, int q) {
  const long double base = pbase[q];
  return pbase[q] == 0 ? s.d : static_cast<double>(base * s.d);
}

// Row q of sens (and of sens_keep under Marquardt) from the perturbed
// integration in calc: ((ybase - calc) * wt) / h over the residual index.
void sensitivity_row(const State& s, int q, double h, const Table& calc, const Table& ybase,
                     Table& sens, Table& sens_keep, const Table& wt) {
  const long double hh = h;
  Row& out = sens[q];
  for (int i = 1; i <= s.nx; ++i) {
    const Row& yb = ybase[i];
    const Row& c = calc[s.obx[i]];
    const Row& w = wt[i];
    const int e0 = (i - 1) * s.nt;
    for (int j = 1; j <= s.nt; ++j) {
      const long double ybj = yb[j], cj = c[j], wj = w[j];
      out[e0 + j] = ((ybj - cj) * wj) / hh;
    }
  }
  if (s.lsm == 2) {
    Row& kept = sens_keep[q];
    for (int e = 1; e <= s.tn; ++e) kept[e] = out[e];
  }
}

// The pass as parallel tasks.  Returns false, having changed nothing but
// the column tables, when a task failed.
bool parallel_jacobian(State& s, int threads, const std::vector<long long>& stepat,
                       Table& calc, const Table& ybase, const double* pbase, Table& sens,
                       Table& sens_keep, const Table& wt) {
  const int n = s.n, nc = s.nc;
  ConditionStarts starts;
  plan_conditions(s, stepat, starts);
  if (s.col_calc.size() < static_cast<std::size_t>(n) + 1) s.col_calc.resize(n + 1);
  for (int q = 1; q <= n; ++q) {
    shape_like(s.col_calc[q], calc);
    // Points that no condition samples keep what calc held.
    if (!starts.all_sampled)
      for (std::size_t r = 0; r < calc.size(); ++r) s.col_calc[q][r] = calc[r];
  }
  // The parameters of column q as the serial loop has them: the ones before
  // q restored to pbase, q perturbed, the later ones as p stands.
  double h[21];
  double pcol[21][21];
  for (int q = 1; q <= n; ++q) {
    h[q] = increment(s, pbase, q);
    for (int j = 0; j <= 20; ++j) pcol[q][j] = j < q ? pbase[j] : s.p[j];
    const long double base = pbase[q];
    pcol[q][q] = base - h[q];
  }
  const bool done = run_tasks(threads, n * nc, [&](int i) {
    const int q = i / nc + 1, k = i % nc + 1;
    Workspace w;
    prepare_workspace(s, pcol[q], w);
    rkg_conditions(s, w, s.col_calc[q], stepat, k, k, starts.counter[k], starts.sample[k]);
  });
  if (!done) return false;
  const int row_threads = pass_threads(s, n, static_cast<long long>(n) * s.tn, s.par_min_solve);
  auto rows = [&](int i) {
    sensitivity_row(s, i + 1, h[i + 1], s.col_calc[i + 1], ybase, sens, sens_keep, wt);
  };
  for_each_task(row_threads, n, rows);
  for (int q = 1; q <= n; ++q) s.p[q] = pbase[q];
  std::swap(calc, s.col_calc[n]);
  return true;
}

}  // namespace

void jacobian(State& s, const std::vector<long long>& stepat, Table& calc, Table& ybase,
              const double* pbase, Table& sens, Table& sens_keep, const Table& wt) {
  for (int i = 1; i <= s.nx; ++i) {
    const Row& c = calc[s.obx[i]];
    for (int j = 1; j <= s.nt; ++j) ybase[i][j] = c[j];
  }
  const long long work = static_cast<long long>(s.n) * integration_steps(s);
  const int threads = pass_threads(s, s.n * s.nc, work, s.par_min_steps);
  if (threads > 1 && parallel_jacobian(s, threads, stepat, calc, ybase, pbase, sens, sens_keep, wt))
    return;
  for (int q = 1; q <= s.n; ++q) {
    const double h = increment(s, pbase, q);
    const long double base = pbase[q];
    s.p[q] = base - h;
    rkg_serial(s, calc, stepat);
    sensitivity_row(s, q, h, calc, ybase, sens, sens_keep, wt);
    s.p[q] = pbase[q];
  }
}

}  // namespace vornak
