// The look-ahead of the sensitivity integrations.
#include "engine/lookahead.h"

#include <cstring>
#include <utility>

#include "engine/jacobian.h"
#include "engine/parallel.h"
#include "engine/rkg.h"

namespace vornak {

namespace {

// The look-ahead fits: p and pbase are the parameters it was run at.
bool ahead_matches(const FitContext& f, const LookAhead& ahead, const double* pbase) {
  if (!ahead.ready) return false;
  for (int j = 0; j < kPSlots; ++j)
    if (std::memcmp(&f.w.p[j], &ahead.p[j], sizeof(double)) != 0) return false;
  for (int q = 1; q <= f.pb.n; ++q)
    if (std::memcmp(&pbase[q], &ahead.p[q], sizeof(double)) != 0) return false;
  return true;
}

// The threads of the look-ahead's pass, 1 when it does not run: only where
// the threads would idle; with more tasks than threads the look-ahead would
// make the integration itself wait.
int ahead_threads(const FitContext& f) {
  const int count = free_count(f);
  const int tasks = f.pb.nc * (count + 1);
  const long long work = static_cast<long long>(count + 1) * integration_steps(f.pb);
  const int threads = pass_threads(f.pol, PassWork::kGillSteps, tasks, work);
  return threads <= 1 || tasks > threads ? 1 : threads;
}

}  // namespace

long long ahead_steps(const FitContext& f) {
  const long long steps = integration_steps(f.pb);
  return ahead_threads(f) > 1 ? (free_count(f) + 1) * steps : steps;
}

void integrate_ahead(const FitContext& f, LookAhead& ahead, Table& calc,
                     const std::vector<long long>& stepat) {
  ahead.ready = false;
  const int count = free_count(f);
  const int tasks = f.pb.nc * (count + 1);
  const int threads = ahead_threads(f);
  if (threads <= 1) return rkg(f, calc, stepat);
  IntegrationPlan plan;
  make_plan(f.pb, stepat, plan);
  Columns cols;
  prepare_columns(f, plan, calc, f.w.p, cols);
  Table& out = f.w.scratch_calc;
  start_like(out, calc, plan.starts);
  // The integration's own conditions first.
  Trajectory trajectories[kPSlots];
  trajectories[0] = Trajectory{&plan, f.w.p, &out};
  for (int i = 1; i <= cols.count; ++i) trajectories[i] = cols.trajectory[i - 1];
  const int width = lockstep_width(tasks, threads, f.pol.lockstep);
  if (!integrate_pass(trajectories, cols.count + 1, threads, width)) return rkg(f, calc, stepat);
  std::swap(calc, out);
  std::memcpy(ahead.p, f.w.p, sizeof ahead.p);
  ahead.ready = true;
}

void jacobian_ahead(const FitContext& f, LookAhead& ahead, const std::vector<long long>& stepat, Table& calc,
                    Table& ybase, const double* pbase, Table& sens, Table& sens_keep,
                    const Table& wt) {
  const bool use = ahead_matches(f, ahead, pbase);
  ahead.ready = false;
  if (!use) return jacobian(f, stepat, calc, ybase, pbase, sens, sens_keep, wt);
  // The integrations ran beside the one at pbase; only the rows are left.
  for (int i = 1; i <= f.pb.nx; ++i) {
    const Row& c = calc[f.pb.obx[i]];
    for (int j = 1; j <= f.pb.nt; ++j) ybase[i][j] = c[j];
  }
  double h[kPSlots];
  for (int q = 1; q <= f.pb.n; ++q) h[q] = increment(f.set, pbase, q);
  rows_from_columns(f, h, calc, ybase, pbase, sens, sens_keep, wt);
}

}  // namespace vornak
