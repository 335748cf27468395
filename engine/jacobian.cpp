// Finite-difference sensitivities.
//
// The perturbed integrations of the free parameters are independent
// trajectories: each (parameter, condition) pair is a task of one pass, in
// lockstep groups and on the threads, every parameter with its own table
// (the fit's col_calc[q]).  The rows of sens are then formed from those tables, and
// the last one becomes calc, as the serial loop leaves it.
#include "engine/jacobian.h"

#include <cmath>
#include <utility>

#include "engine/parallel.h"

namespace vornak {

double increment(const FitSettings& set, const double* pbase, int q) {
  const long double base = pbase[q];
  if (set.log_scale[q]) return set.d;
  return pbase[q] == 0 ? set.d : static_cast<double>(base * set.d);
}

double perturbed(const FitSettings& set, const double* pbase, int q, double h) {
  const long double base = pbase[q], hh = h;
  if (set.log_scale[q]) return static_cast<double>(base * std::exp(-hh));
  return static_cast<double>(base - hh);
}

namespace {

// Row q of sens (and of sens_keep under Marquardt) from the perturbed
// integration in calc: ((ybase - calc) * wt) / h over the residual index.
void sensitivity_row(const FitContext& f, int q, double h, const Table& calc, const Table& ybase,
                     Table& sens, Table& sens_keep, const Table& wt) {
  const long double hh = h;
  Row& out = sens[q];
  for (int i = 1; i <= f.pb.nx; ++i) {
    const Row& yb = ybase[i];
    const Row& c = calc[f.pb.obx[i]];
    const Row& w = wt[i];
    const int e0 = (i - 1) * f.pb.nt;
    for (int j = 1; j <= f.pb.nt; ++j) {
      const long double ybj = yb[j], cj = c[j], wj = w[j];
      out[e0 + j] = ((ybj - cj) * wj) / hh;
    }
  }
  if (f.set.lsm == 2) {
    Row& kept = sens_keep[q];
    for (int e = 1; e <= f.pb.tn; ++e) kept[e] = out[e];
  }
}

// The row of a fixed parameter: no direction, so the solver never takes it.
void zero_row(const FitContext& f, int q, Table& sens, Table& sens_keep) {
  for (int e = 1; e <= f.pb.tn; ++e) sens[q][e] = 0;
  if (f.set.lsm == 2)
    for (int e = 1; e <= f.pb.tn; ++e) sens_keep[q][e] = 0;
}

// Row r of calc is read by a sensitivity row.
bool observed_row(const Problem& pb, std::size_t r) {
  for (int i = 1; i <= pb.nx; ++i)
    if (static_cast<std::size_t>(pb.obx[i]) == r) return true;
  return false;
}

// A column's table: like calc in the rows it keeps (all of them, or the
// observed ones), those a copy of calc where no condition samples; the
// other rows empty.
void start_column(const Problem& pb, Table& out, const Table& calc, bool every_row,
                  const ConditionStarts& starts) {
  if (out.size() != calc.size()) out.resize(calc.size());
  for (std::size_t r = 0; r < calc.size(); ++r) {
    if (!every_row && !observed_row(pb, r)) {
      if (!out[r].empty()) Row().swap(out[r]);
      continue;
    }
    if (out[r].size() != calc[r].size()) out[r].assign(calc[r].size(), 0.0);
    if (!starts.all_sampled) out[r] = calc[r];
  }
}

}  // namespace

void prepare_columns(const FitContext& f, const IntegrationPlan& plan, const Table& calc,
                     const double* pbase, Columns& cols, int first) {
  const int n = f.pb.n;
  const std::size_t slots = static_cast<std::size_t>(n) + 1;
  cols.free.resize(slots);
  cols.h.resize(slots);
  cols.side = slots;
  cols.p.resize(slots * slots);
  cols.trajectory.resize(slots);
  cols.count = free_list(f.pb, f.set, cols.free.data());
  if (f.w.col_calc.size() < static_cast<std::size_t>(n) + 1) f.w.col_calc.resize(n + 1);
  for (int i = 1; i <= cols.count; ++i) {
    const int q = cols.free[i];
    cols.h[q] = increment(f.set, pbase, q);
    if (i < first) continue;
    start_column(f.pb, f.w.col_calc[q], calc, i == cols.count, plan.starts);
    double* p = cols.p_of(q);
    for (int j = 0; j <= n; ++j) p[j] = j < q ? pbase[j] : f.w.p[j];
    p[q] = perturbed(f.set, pbase, q, cols.h[q]);
    cols.trajectory[i - 1] = Trajectory{&plan, p, &f.w.col_calc[q]};
  }
}

void rows_from_columns(const FitContext& f, const double* h, Table& calc, const Table& ybase,
                       const double* pbase, Table& sens, Table& sens_keep, const Table& wt) {
  const int n = f.pb.n;
  ThetaScratch<int> free(static_cast<std::size_t>(n) + 1);
  const int count = free_list(f.pb, f.set, free.data());
  const int row_threads =
      pass_threads(f.pol, PassWork::kSolverElements, count, static_cast<long long>(count) * f.pb.tn);
  auto rows = [&](int i) noexcept {
    const int q = free[i + 1];
    sensitivity_row(f, q, h[q], f.w.col_calc[q], ybase, sens, sens_keep, wt);
  };
  for_each_task(row_threads, count, rows);
  for (int q = 1; q <= n; ++q) {
    if (f.set.fixed[q]) zero_row(f, q, sens, sens_keep);
    f.w.p[q] = pbase[q];
  }
  if (count > 0) std::swap(calc, f.w.col_calc[free[count]]);
}

void jacobian(const FitContext& f, const std::vector<long long>& stepat, Table& calc, Table& ybase,
              const double* pbase, Table& sens, Table& sens_keep, const Table& wt) {
  Columns cols;
  jacobian(f, stepat, calc, ybase, pbase, sens, sens_keep, wt, cols);
}

void jacobian(const FitContext& f, const std::vector<long long>& stepat, Table& calc, Table& ybase,
              const double* pbase, Table& sens, Table& sens_keep, const Table& wt, Columns& cols) {
  for (int i = 1; i <= f.pb.nx; ++i) {
    const Row& c = calc[f.pb.obx[i]];
    for (int j = 1; j <= f.pb.nt; ++j) ybase[i][j] = c[j];
  }
  const int count = free_count(f);
  const int tasks = count * f.pb.nc;
  const long long work = static_cast<long long>(count) * integration_steps(f.pb);
  const int threads = pass_threads(f.pol, PassWork::kGillSteps, tasks, work);
  const int width = lockstep_width(tasks, threads, f.pol.lockstep);
  if (tasks > 1 && (threads > 1 || width > 1)) {
    IntegrationPlan plan;
    make_plan(f.pb, stepat, plan);
    prepare_columns(f, plan, calc, pbase, cols);
    if (integrate_pass(cols.trajectory.data(), cols.count, threads, width)) {
      rows_from_columns(f, cols.h.data(), calc, ybase, pbase, sens, sens_keep, wt);
      return;
    }
  }
  // In order, as the program's first trap must fire.
  for (int q = 1; q <= f.pb.n; ++q) {
    if (f.set.fixed[q]) {
      zero_row(f, q, sens, sens_keep);
      continue;
    }
    const double h = increment(f.set, pbase, q);
    f.w.p[q] = perturbed(f.set, pbase, q, h);
    rkg_serial(f, calc, stepat);
    sensitivity_row(f, q, h, calc, ybase, sens, sens_keep, wt);
    f.w.p[q] = pbase[q];
  }
}

}  // namespace vornak
