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
  for (int j = 0; j <= f.pb.n; ++j)
    if (std::memcmp(&f.w.p[j], &ahead.p[j], sizeof(double)) != 0) return false;
  for (int q = 1; q <= f.pb.n; ++q)
    if (std::memcmp(&pbase[q], &ahead.p[q], sizeof(double)) != 0) return false;
  return true;
}

// The columns beside a lone trajectory on one thread.  Its step waits on
// latency, and a group of 3 costs about 1.5 times its step alone against 3
// steps alone; a fourth member would cost about as much as it saves the
// pass after an accepted trial, and every member beyond the trial is lost
// when the trial is rejected.
constexpr int kBeside = 2;

// The look-ahead's pass as it runs for the fit as it stands.
struct AheadPass {
  int threads = 0;  // 0: no look-ahead
  int columns = 0;  // the first free columns it integrates
};

// All the columns where the tasks of the integration and of the whole
// sensitivity pass fit the threads, which would otherwise idle; with more
// tasks than threads the look-ahead would make the integration itself wait.
// Where the integration is one trajectory on one thread, it has its group
// alone, and kBeside columns run beside it in lockstep at little cost; the
// sensitivity pass then integrates the others.
AheadPass ahead_pass(const FitContext& f) {
  const int count = free_count(f);
  const int tasks = f.pb.nc * (count + 1);
  const long long work = static_cast<long long>(count + 1) * integration_steps(f.pb);
  const int threads = pass_threads(f.pol, PassWork::kGillSteps, tasks, work);
  if (threads > 1 && tasks <= threads) return {threads, count};
  if (threads == 1 && f.pb.nc == 1 && count > 0 && integration_steps(f.pb) > 0)
    return {1, count < kBeside ? count : kBeside};
  return {0, 0};
}

}  // namespace

long long ahead_steps(const FitContext& f) {
  return (ahead_pass(f).columns + 1) * integration_steps(f.pb);
}

void integrate_ahead(const FitContext& f, LookAhead& ahead, Table& calc,
                     const std::vector<long long>& stepat) {
  ahead.ready = false;
  const AheadPass pass = ahead_pass(f);
  if (pass.threads == 0) return rkg(f, calc, stepat);
  IntegrationPlan plan;
  make_plan(f.pb, stepat, plan);
  Columns& cols = ahead.cols;
  prepare_columns(f, plan, calc, f.w.p.data(), cols);
  Table& out = f.w.scratch_calc;
  start_like(out, calc, plan.starts);
  // The integration's own conditions first.
  const std::size_t slots = static_cast<std::size_t>(f.pb.n) + 1;
  ThetaScratch<Trajectory>& trajectories = ahead.group;
  trajectories.resize(slots);
  trajectories[0] = Trajectory{&plan, f.w.p.data(), &out};
  for (int i = 1; i <= pass.columns; ++i) trajectories[i] = cols.trajectory[i - 1];
  const int tasks = f.pb.nc * (pass.columns + 1);
  const int width = lockstep_width(tasks, pass.threads, f.pol.lockstep);
  if (!integrate_pass(trajectories.data(), pass.columns + 1, pass.threads, width))
    return rkg(f, calc, stepat);
  std::swap(calc, out);
  ahead.p.resize(slots);
  std::memcpy(ahead.p.data(), f.w.p.data(), slots * sizeof(double));
  ahead.columns = pass.columns;
  ahead.ready = true;
}

void jacobian_ahead(const FitContext& f, LookAhead& ahead, const std::vector<long long>& stepat, Table& calc,
                    Table& ybase, const double* pbase, Table& sens, Table& sens_keep,
                    const Table& wt) {
  const bool use = ahead_matches(f, ahead, pbase);
  ahead.ready = false;
  Columns& cols = ahead.cols;
  if (!use) return jacobian(f, stepat, calc, ybase, pbase, sens, sens_keep, wt, cols);
  // The integrations ran beside the one at pbase; the columns it did not
  // take are integrated now, then the rows are formed.
  IntegrationPlan plan;
  make_plan(f.pb, stepat, plan);
  prepare_columns(f, plan, calc, pbase, cols, ahead.columns + 1);
  const int rest = cols.count - ahead.columns;
  if (rest > 0) {
    const int tasks = rest * f.pb.nc;
    const long long work = static_cast<long long>(rest) * integration_steps(f.pb);
    const int threads = pass_threads(f.pol, PassWork::kGillSteps, tasks, work);
    const int width = lockstep_width(tasks, threads, f.pol.lockstep);
    // A trap: the serial pass in order, as the program's first trap must fire.
    if (!integrate_pass(cols.trajectory.data() + ahead.columns, rest, threads, width))
      return jacobian(f, stepat, calc, ybase, pbase, sens, sens_keep, wt, cols);
  }
  for (int i = 1; i <= f.pb.nx; ++i) {
    const Row& c = calc[f.pb.obx[i]];
    for (int j = 1; j <= f.pb.nt; ++j) ybase[i][j] = c[j];
  }
  rows_from_columns(f, cols.h.data(), calc, ybase, pbase, sens, sens_keep, wt);
}

}  // namespace vornak
