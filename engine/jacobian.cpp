// Finite-difference sensitivities.
//
// The n perturbed integrations are independent: with enough work each
// (parameter, condition) pair is a task of its own, every parameter with its
// own calc table (s.col_calc[q]).  The rows of sens are then formed from
// those tables, and the last one becomes calc, as the serial loop leaves it.
#include "engine/jacobian.h"

#include <cstring>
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

// The tables and parameters of the n perturbed integrations at pbase, with
// p as it stands: column q has the parameters before q restored to pbase, q
// perturbed, the later ones as p stands, as the serial loop has them.  Every
// column table starts as a copy of calc where no condition samples.
struct Columns {
  ConditionStarts starts;
  int count;      // the free parameters, whose columns are integrated
  int free[21];   // free[1..count]
  double h[21];
  double p[21][21];
};

void prepare_columns(State& s, const std::vector<long long>& stepat, const Table& calc,
                     const double* pbase, Columns& cols) {
  const int n = s.n;
  cols.count = free_list(s, cols.free);
  plan_conditions(s, stepat, cols.starts);
  if (s.col_calc.size() < static_cast<std::size_t>(n) + 1) s.col_calc.resize(n + 1);
  for (int q = 1; q <= n; ++q) {
    start_like(s.col_calc[q], calc, cols.starts);
    cols.h[q] = increment(s, pbase, q);
    for (int j = 0; j <= 20; ++j) cols.p[q][j] = j < q ? pbase[j] : s.p[j];
    const long double base = pbase[q];
    cols.p[q][q] = base - cols.h[q];
  }
}

// Task i of the column integrations: free column i / nc + 1, condition i % nc + 1.
void column_task(State& s, const Columns& cols, const std::vector<long long>& stepat, int i) {
  const int nc = s.nc;
  const int q = cols.free[i / nc + 1];
  integrate_condition(s, cols.p[q], s.col_calc[q], stepat, cols.starts, i % nc + 1);
}

// The row of a fixed parameter: no direction, so the solver never takes it.
void zero_row(const State& s, int q, Table& sens, Table& sens_keep) {
  for (int e = 1; e <= s.tn; ++e) sens[q][e] = 0;
  if (s.lsm == 2)
    for (int e = 1; e <= s.tn; ++e) sens_keep[q][e] = 0;
}

// The rows of sens from the column tables of the free parameters, zero rows
// for the fixed ones; calc then holds the last free column.
void rows_from_columns(State& s, const double* h, Table& calc, const Table& ybase,
                       const double* pbase, Table& sens, Table& sens_keep, const Table& wt) {
  const int n = s.n;
  int free[21];
  const int count = free_list(s, free);
  const int row_threads =
      pass_threads(s, PassWork::kSolverElements, count, static_cast<long long>(count) * s.tn);
  auto rows = [&](int i) {
    const int q = free[i + 1];
    sensitivity_row(s, q, h[q], s.col_calc[q], ybase, sens, sens_keep, wt);
  };
  for_each_task(row_threads, count, rows);
  for (int q = 1; q <= n; ++q) {
    if (s.fixed[q]) zero_row(s, q, sens, sens_keep);
    s.p[q] = pbase[q];
  }
  if (count > 0) std::swap(calc, s.col_calc[free[count]]);
}

// The pass as parallel tasks.  Returns false, having changed nothing but
// the column tables, when a task failed.
bool parallel_jacobian(State& s, int threads, const std::vector<long long>& stepat,
                       Table& calc, const Table& ybase, const double* pbase, Table& sens,
                       Table& sens_keep, const Table& wt) {
  Columns cols;
  prepare_columns(s, stepat, calc, pbase, cols);
  const bool done = run_tasks(threads, cols.count * s.nc,
                              [&](int i) { column_task(s, cols, stepat, i); });
  if (!done) return false;
  rows_from_columns(s, cols.h, calc, ybase, pbase, sens, sens_keep, wt);
  return true;
}

// The look-ahead fits: p and pbase are the parameters it was run at.
bool ahead_matches(const State& s, const double* pbase) {
  if (!s.ahead_ready) return false;
  for (int j = 0; j <= 20; ++j)
    if (std::memcmp(&s.p[j], &s.ahead_p[j], sizeof(double)) != 0) return false;
  for (int q = 1; q <= s.n; ++q)
    if (std::memcmp(&pbase[q], &s.ahead_p[q], sizeof(double)) != 0) return false;
  return true;
}

}  // namespace

void jacobian(State& s, const std::vector<long long>& stepat, Table& calc, Table& ybase,
              const double* pbase, Table& sens, Table& sens_keep, const Table& wt) {
  for (int i = 1; i <= s.nx; ++i) {
    const Row& c = calc[s.obx[i]];
    for (int j = 1; j <= s.nt; ++j) ybase[i][j] = c[j];
  }
  if (ahead_matches(s, pbase)) {
    // The integrations ran beside the one at pbase; only the rows are left.
    s.ahead_ready = false;
    double h[21];
    for (int q = 1; q <= s.n; ++q) h[q] = increment(s, pbase, q);
    rows_from_columns(s, h, calc, ybase, pbase, sens, sens_keep, wt);
    return;
  }
  s.ahead_ready = false;
  const int count = free_count(s);
  const long long work = static_cast<long long>(count) * integration_steps(s);
  const int threads = pass_threads(s, PassWork::kGillSteps, count * s.nc, work);
  if (threads > 1 && parallel_jacobian(s, threads, stepat, calc, ybase, pbase, sens, sens_keep, wt))
    return;
  for (int q = 1; q <= s.n; ++q) {
    if (s.fixed[q]) {
      zero_row(s, q, sens, sens_keep);
      continue;
    }
    const double h = increment(s, pbase, q);
    const long double base = pbase[q];
    s.p[q] = base - h;
    rkg_serial(s, calc, stepat);
    sensitivity_row(s, q, h, calc, ybase, sens, sens_keep, wt);
    s.p[q] = pbase[q];
  }
}

void integrate_ahead(State& s, Table& calc, const std::vector<long long>& stepat) {
  s.ahead_ready = false;
  const int count = free_count(s);
  const int nc = s.nc, tasks = nc * (count + 1);
  const long long work = static_cast<long long>(count + 1) * integration_steps(s);
  const int threads = pass_threads(s, PassWork::kGillSteps, tasks, work);
  // Only where the threads would idle: with more tasks than threads the
  // look-ahead would make the integration itself wait.
  if (threads <= 1 || tasks > threads) return rkg(s, calc, stepat);
  Columns cols;
  prepare_columns(s, stepat, calc, s.p, cols);
  Table& out = s.scratch_calc;
  start_like(out, calc, cols.starts);
  // The integration's own conditions first.
  const bool done = run_tasks(threads, tasks, [&](int i) {
    if (i >= nc) return column_task(s, cols, stepat, i - nc);
    integrate_condition(s, s.p, out, stepat, cols.starts, i + 1);
  });
  if (!done) return rkg(s, calc, stepat);
  std::swap(calc, out);
  std::memcpy(s.ahead_p, s.p, sizeof s.ahead_p);
  s.ahead_ready = true;
}

}  // namespace vornak
