// Runge-Kutta-Gill integration.
//
// Gill's variant of the classical fourth-order Runge-Kutta method keeps a
// carry vector q that compensates the rounding of the stage updates.  For
// each stage, with e = h*dx evaluated at the current x:
//   stage 1: r = (e - 2q)/2,     x += r, q += (3r - e/2)
//   stage 2: r = (e - q)*sq1,    x += r, q += (3r - sq1*e)
//   stage 3: r = (e - q)*sq2,    x += r, q += (3r - sq2*e)
//   stage 4: r = (e - 2q)/6,     x += r, q += (3r - e/2)
// with sq1 = 1 - sqrt(1/2), sq2 = 1 + sqrt(1/2).  Each formula is evaluated in
// long double from the stored doubles and rounded once, where it is stored;
// the bracket of each q update is formed before it is added to q.  e and r
// are doubles of the stage alone: nothing reads them after it, so they live
// in locals (a rounding each) and are not copied into the workspace, a
// copy fewer each, on a step whose stores bound it in lockstep.
//
// One trajectory's step is bound by the latency of the x87 unit, not by its
// throughput: each stage waits for the model's right-hand side, and each
// stored value goes through memory to be rounded.  A lockstep group runs
// each stage of several independent trajectories back to back (every
// right-hand side, then every stage update), so that the core overlaps
// them.  The loops over the group stay rolled: unrolled, the eight-register
// x87 stack spills extended values and the step gets slower than alone.
#include "engine/rkg.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "models/guarded.h"
#include "core/progress.h"
#include "engine/parallel.h"

namespace vornak {

void make_plan(const Problem& pb, IntegrationPlan& plan) {
  plan.m = pb.m;
  plan.n = pb.n;
  plan.ncp = pb.ncp;
  plan.sq1 = pb.sq1;
  plan.sq2 = pb.sq2;
  plan.derive = pb.fnt == 1;
  plan.nc = pb.nc;
  for (int k = 1; k <= pb.nc; ++k) {
    PlannedCondition& c = plan.cond[k];
    c.t0 = pb.t0[k];
    c.dt = pb.dt[k];
    c.nn = pb.nn[k];
    for (int a = 0; a < kXSlots; ++a) c.x0[a] = pb.x0[k][a];
    for (int j = 0; j < kCSlots; ++j) c.c[j] = pb.zc[k][j];
  }
  plan.stepat = nullptr;
}

void make_plan(const Problem& pb, const std::vector<long long>& stepat, IntegrationPlan& plan) {
  make_plan(pb, plan);
  plan.stepat = &stepat;
  plan_starts(plan);
}

void prepare_workspace(const IntegrationPlan& plan, const double* p, Workspace& w) {
  w.m = plan.m;
  // The model sees the parameters p[1..n], within its own vector.
  const int n = plan.n < 0 ? 0 : plan.n < kMaxParameters ? plan.n : kMaxParameters;
  w.n = n;
  w.ncp = plan.ncp;
  for (int j = 0; j <= n; ++j) w.p[j] = p[j];
  for (int j = n + 1; j < kPSlots; ++j) w.p[j] = 0;
}

namespace {

// function2, whose trap carries the parameters it met.
void derive_initial(Workspace& w) {
  try {
    function2(w);
  } catch (MathError& e) {
    const int n = w.n < 0 ? 0 : w.n < kMaxParameters ? w.n : kMaxParameters;
    e.record.n = n;
    for (int q = 1; q <= n; ++q) e.record.p[q] = w.p[q];
    throw;
  }
}

}  // namespace

void load_condition(const IntegrationPlan& plan, Workspace& w, int k) {
  const PlannedCondition& c = plan.cond[k];
  w.t = c.t0;
  for (int j = 1; j <= plan.ncp; ++j) w.c[j] = c.c[j];
  for (int a = 1; a <= plan.m; ++a) {
    w.q[a] = 0;
    w.x[a] = c.x0[a];
  }
  if (plan.derive) derive_initial(w);
}

namespace {

// Stage S (1..4) of the Gill step for M equations (M = 0: m of them), after
// function has filled w.dx.  Fixing the count at compile time lets the
// vector loops be unrolled; the operations and their order are the same for
// every M.
template <int M, int S>
inline __attribute__((always_inline)) void gill_stage(Workspace& w, int m_run, long double hh,
                                                      long double sq1, long double sq2) {
  const int m = M > 0 ? M : m_run;
  for (int a = 1; a <= m; ++a) {
    const double ea = hh * w.dx[a];
    const long double e = ea, q = w.q[a];
    double ra;
    if (S == 1 || S == 4) {
      ra = (e - 2 * q) / (S == 1 ? 2 : 6);
    } else {
      ra = (e - q) * (S == 2 ? sq1 : sq2);
    }
    const long double r = ra;
    w.x[a] = w.x[a] + r;
    if (S == 1 || S == 4) {
      w.q[a] = q + (3 * r - e / 2);
    } else {
      w.q[a] = q + (3 * r - (S == 2 ? sq1 : sq2) * e);
    }
  }
}

template <int M>
inline __attribute__((always_inline)) void gill_step_m(const IntegrationPlan& plan, Workspace& w,
                                                       double h) {
  const long double hh = h;
  const long double sq1 = plan.sq1, sq2 = plan.sq2;
  function(w);
  gill_stage<M, 1>(w, plan.m, hh, sq1, sq2);
  function(w);
  gill_stage<M, 2>(w, plan.m, hh, sq1, sq2);
  function(w);
  gill_stage<M, 3>(w, plan.m, hh, sq1, sq2);
  function(w);
  gill_stage<M, 4>(w, plan.m, hh, sq1, sq2);
}

// Copies x into the output's rows 1..m at data point `sample` (rows left
// empty are not kept).
template <int M>
inline void keep_sample(const Workspace& w, int m_run, Table& out, std::size_t sample) {
  const int m = M > 0 ? M : m_run;
  for (int a = 1; a <= m; ++a)
    if (!out[a].empty()) out[a][sample] = w.x[a];
}

// Conditions first..last for M equations (M = 0: plan.m of them).  Under
// link-time optimisation the model's function() is inlined into the four
// stages (flatten).
template <int M>
__attribute__((flatten)) void rkg_m(const IntegrationPlan& plan, Workspace& w, Table& out,
                                    int first, int last, long long counter, std::size_t sample) {
  const std::vector<long long>& stepat = *plan.stepat;
  // The end entry stepat[nt+1] is never sampled into: the counter is past 0
  // once a point has been sampled, and the bound keeps it so for nt = 0.
  SampleCursor cursor{stepat.data(), stepat.size() - 1, sample, counter};
  for (int k = first; k <= last; ++k) {
    load_condition(plan, w, k);
    walk_steps(
        plan.cond[k], w,
        [&](long long) {
          const std::size_t kept = cursor.take();
          if (kept != 0) keep_sample<M>(w, plan.m, out, kept);
          if ((cursor.counter & (progress::kBatch - 1)) == 0) progress::add(progress::kBatch);
        },
        [&](Workspace& ws, double h) { gill_step_m<M>(plan, ws, h); });
  }
}

// One trajectory of a lockstep group: a condition of a plan on a workspace
// of its own, with the step count and data point it has reached.
struct Member {
  Workspace w;
  Table* out;
  SampleCursor cursor;  // the data points and the running step count of the whole trajectory
  long long l;          // step about to be taken, 1..steps
  long long steps;
  double t0, dt;
  double sq1, sq2;
};

// The queue of a pass's tasks, shared by its groups.
struct TaskQueue {
  const Trajectory* trajectories;
  int nc;
  int tasks;
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
};

// Loads the next task that takes steps into mb; false when none is left
// (or another group failed).  A task without steps only loads its
// condition, as the serial loop does.
bool take_task(TaskQueue& queue, Member& mb) {
  for (;;) {
    if (queue.failed.load(std::memory_order_relaxed)) return false;
    const int i = queue.next.fetch_add(1, std::memory_order_relaxed);
    if (i >= queue.tasks) return false;
    const Trajectory& tr = queue.trajectories[i / queue.nc];
    const IntegrationPlan& plan = *tr.plan;
    const int k = i % queue.nc + 1;
    prepare_workspace(plan, tr.p, mb.w);
    load_condition(plan, mb.w, k);
    if (plan.cond[k].nn <= 0) continue;
    mb.out = tr.out;
    mb.cursor = SampleCursor{plan.stepat->data(), plan.stepat->size() - 1,
                             plan.starts.sample[k], plan.starts.counter[k]};
    mb.l = 1;
    mb.steps = plan.cond[k].nn;
    mb.t0 = plan.cond[k].t0;
    mb.dt = plan.cond[k].dt;
    mb.sq1 = plan.sq1;
    mb.sq2 = plan.sq2;
    return true;
  }
}

// One stage of every member: every right-hand side, then every update.
template <int M, int S>
inline __attribute__((always_inline)) void group_stage(Member* const* group, int live,
                                                       int m_run) {
#pragma GCC unroll 1
  for (int j = 0; j < live; ++j) function(group[j]->w);
#pragma GCC unroll 1
  for (int j = 0; j < live; ++j) {
    Member& mb = *group[j];
    const long double hh = mb.dt;
    const long double sq1 = mb.sq1, sq2 = mb.sq2;
    gill_stage<0, S>(mb.w, m_run, hh, sq1, sq2);
  }
}

// A lockstep group of up to `width` members, fed from the queue until it
// is empty.
template <int M>
__attribute__((flatten)) void run_group_m(TaskQueue& queue, int width, int m_run) {
  Member slots[kMaxLockstep];
  Member* group[kMaxLockstep];
  int live = 0;
  while (live < width && take_task(queue, slots[live])) {
    group[live] = &slots[live];
    ++live;
  }
  while (live > 0) {
#pragma GCC unroll 1
    for (int j = 0; j < live; ++j) {
      Member& mb = *group[j];
      const std::size_t kept = mb.cursor.take();
      if (kept != 0) keep_sample<M>(mb.w, m_run, *mb.out, kept);
      if ((mb.cursor.counter & (progress::kBatch - 1)) == 0) progress::add(progress::kBatch);
    }
    group_stage<M, 1>(group, live, m_run);
    group_stage<M, 2>(group, live, m_run);
    group_stage<M, 3>(group, live, m_run);
    group_stage<M, 4>(group, live, m_run);
#pragma GCC unroll 1
    for (int j = 0; j < live; ++j) {
      Member& mb = *group[j];
      mb.w.t = step_time(mb.t0, mb.dt, mb.l);
      if (++mb.l <= mb.steps) continue;
      // Finished: the next task takes the slot, or the group closes up.
      if (take_task(queue, mb)) continue;
      group[j] = group[live - 1];
      --live;
      --j;
    }
  }
}

void run_group(TaskQueue& queue, int width, int m) {
  // The models of up to eight equations get their own unrolled integrator.
  switch (m) {
    case 1: return run_group_m<1>(queue, width, m);
    case 2: return run_group_m<2>(queue, width, m);
    case 3: return run_group_m<3>(queue, width, m);
    case 4: return run_group_m<4>(queue, width, m);
    case 5: return run_group_m<5>(queue, width, m);
    case 6: return run_group_m<6>(queue, width, m);
    case 7: return run_group_m<7>(queue, width, m);
    case 8: return run_group_m<8>(queue, width, m);
    default: return run_group_m<0>(queue, width, m);
  }
}

}  // namespace

__attribute__((flatten)) void gill_step(const IntegrationPlan& plan, Workspace& w, double h) {
  gill_step_m<0>(plan, w, h);
}

void rkg_conditions(const IntegrationPlan& plan, Workspace& w, Table& out, int first, int last,
                    long long counter, std::size_t sample) {
  switch (plan.m) {
    case 1: return rkg_m<1>(plan, w, out, first, last, counter, sample);
    case 2: return rkg_m<2>(plan, w, out, first, last, counter, sample);
    case 3: return rkg_m<3>(plan, w, out, first, last, counter, sample);
    case 4: return rkg_m<4>(plan, w, out, first, last, counter, sample);
    case 5: return rkg_m<5>(plan, w, out, first, last, counter, sample);
    case 6: return rkg_m<6>(plan, w, out, first, last, counter, sample);
    case 7: return rkg_m<7>(plan, w, out, first, last, counter, sample);
    case 8: return rkg_m<8>(plan, w, out, first, last, counter, sample);
    default: return rkg_m<0>(plan, w, out, first, last, counter, sample);
  }
}

void integrate_serial(const IntegrationPlan& plan, const double* p, Table& out) {
  Workspace w;
  prepare_workspace(plan, p, w);
  rkg_conditions(plan, w, out, 1, plan.nc, 0, 1);
}

int lockstep_width(int tasks, int threads, int forced) {
  if (forced > 0) return std::min(forced, kMaxLockstep);
  if (threads < 1) threads = 1;
  const int each = (tasks + threads - 1) / threads;
  const int rounds = (each + 3) / 4;
  return rounds <= 1 ? std::max(1, each) : (each + rounds - 1) / rounds;
}

bool integrate_pass(const Trajectory* trajectories, int count, int threads, int width) {
  TaskQueue queue;
  queue.trajectories = trajectories;
  queue.nc = trajectories[0].plan->nc;
  queue.tasks = count * queue.nc;
  const int m = trajectories[0].plan->m;
  width = std::max(1, std::min(width, kMaxLockstep));
  const int groups = std::min(threads, (queue.tasks + width - 1) / width);
  if (groups <= 1) {
    QuietTrap quiet;
    try {
      run_group(queue, width, m);
      return true;
    } catch (...) {
      return false;
    }
  }
  return run_tasks(groups, groups, [&](int) {
    try {
      run_group(queue, width, m);
    } catch (...) {
      queue.failed.store(true, std::memory_order_relaxed);
      throw;
    }
  });
}

void plan_starts(IntegrationPlan& plan) {
  const std::vector<long long>& stepat = *plan.stepat;
  ConditionStarts& out = plan.starts;
  const std::size_t end = stepat.size() - 1;
  long long counter = 0;
  std::size_t sample = 1;
  for (int k = 1; k <= plan.nc; ++k) {
    out.counter[k] = counter;
    out.sample[k] = sample;
    const long long nn = plan.cond[k].nn;
    if (nn <= 0) continue;
    // The step loop samples point `sample` when the counter, running from
    // `counter` through counter + nn - 1, meets its entry; after a match
    // the next point can only be met at a later count.
    const long long stop = counter + nn;
    long long from = counter;
    while (sample < end && stepat[sample] >= from && stepat[sample] < stop) {
      from = stepat[sample] + 1;
      ++sample;
    }
    counter = stop;
  }
  out.counter[plan.nc + 1] = counter;
  out.sample[plan.nc + 1] = sample;
  out.all_sampled = sample >= end;
}

long long integration_steps(const Problem& pb) {
  long long steps = 0;
  for (int k = 1; k <= pb.nc; ++k)
    if (pb.nn[k] > 0) steps += pb.nn[k];
  return steps;
}

long long integration_steps(const IntegrationPlan& plan) {
  long long steps = 0;
  for (int k = 1; k <= plan.nc; ++k)
    if (plan.cond[k].nn > 0) steps += plan.cond[k].nn;
  return steps;
}

void shape_like(Table& t, const Table& like) {
  if (t.size() != like.size()) t.resize(like.size());
  for (std::size_t r = 0; r < like.size(); ++r)
    if (t[r].size() != like[r].size()) t[r].assign(like[r].size(), 0.0);
}

void start_like(Table& out, const Table& calc, const ConditionStarts& starts) {
  shape_like(out, calc);
  if (!starts.all_sampled)
    for (std::size_t r = 0; r < calc.size(); ++r) out[r] = calc[r];
}

void rkg_serial(const FitContext& f, Table& calc, const std::vector<long long>& stepat) {
  IntegrationPlan plan;
  make_plan(f.pb, stepat, plan);
  integrate_serial(plan, f.w.p.data(), calc);
}

void rkg(const FitContext& f, Table& calc, const std::vector<long long>& stepat) {
  const int threads = pass_threads(f.pol, PassWork::kGillSteps, f.pb.nc, integration_steps(f.pb));
  const int width = lockstep_width(f.pb.nc, threads, f.pol.lockstep);
  IntegrationPlan plan;
  make_plan(f.pb, stepat, plan);
  if (f.pb.nc > 1 && (threads > 1 || width > 1)) {
    Table& out = f.w.scratch_calc;
    start_like(out, calc, plan.starts);
    const Trajectory one{&plan, f.w.p.data(), &out};
    if (integrate_pass(&one, 1, threads, width)) {
      std::swap(calc, out);
      return;
    }
  }
  integrate_serial(plan, f.w.p.data(), calc);
}

}  // namespace vornak
