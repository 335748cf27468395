// Runge-Kutta-Gill integration: the plans, the conditions' loading, the
// passes' task queue and the dispatch to the model's integrators.
//
// The step loops themselves are templates over the model's right-hand side
// (engine/rkg_kernels.h), compiled in the model's translation unit so that
// the right-hand side is inlined into them; here they are reached through
// the plan's Model::kernels, once per integration or lockstep group.
#include "engine/rkg.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "models/guarded.h"
#include "engine/parallel.h"
#include "engine/rkg_kernels.h"

namespace vornak {

// Numbers are copied, but the model and the map are only pointed to, so pb must outlive the plan.
void make_plan(const Problem& pb, IntegrationPlan& plan) {
  plan.model = pb.model;
  plan.m = pb.m;
  plan.n = pb.n;
  plan.ncp = pb.ncp;
  plan.sq1 = pb.sq1;
  plan.sq2 = pb.sq2;
  plan.derive = pb.fnt == 1;
  plan.map = pb.map.empty() ? nullptr : &pb.map;
  plan.nc = pb.nc;
  for (int k = 1; k <= pb.nc; ++k) {
    PlannedCondition& c = plan.cond[k];
    c.t0 = pb.t0[k];
    c.dt = pb.dt[k];
    c.nn = pb.nn[k];
    for (int a = 0; a < kXSlots; ++a) c.x0[a] = pb.x0[k][a];
    for (int j = 0; j < kCSlots; ++j) c.c[j] = pb.zc[k][j];
  }
  // Clearing both pointers drops the schedule of a plan that is being reused; plan.starts keeps
  // its old contents until plan_starts runs.
  plan.stepat = nullptr;
  plan.after_last = nullptr;
}

// plan_starts comes last because it reads both the step counts and the schedule.
void make_plan(const Problem& pb, const std::vector<long long>& stepat, IntegrationPlan& plan) {
  make_plan(pb, plan);
  plan.stepat = &stepat;
  plan_starts(plan);
}

void use_schedule(IntegrationPlan& plan, const Schedule& schedule) {
  plan.stepat = &schedule.stepat;
  plan.after_last = schedule.after_last.empty() ? nullptr : schedule.after_last.data();
  plan_starts(plan);
}

// Without a map p is copied once and serves every condition. With a map only its address is kept,
// so p must stay alive and unchanged while conditions are being loaded.
void prepare_workspace(const IntegrationPlan& plan, const double* p, Workspace& w) {
  w.m = plan.m;
  if (plan.map != nullptr) {
    w.n = plan.map->model_parameters();
    w.ncp = plan.ncp;
    w.theta = p;
    return;
  }
  // The model sees the parameters p[1..n], within its own vector.
  const int n = plan.n < 0 ? 0 : plan.n < kMaxParameters ? plan.n : kMaxParameters;
  w.n = n;
  w.ncp = plan.ncp;
  for (int j = 0; j <= n; ++j) w.p[j] = p[j];
  // A workspace is reused from task to task, so the tail is cleared of the previous trajectory's
  // values.
  for (int j = n + 1; j < kPSlots; ++j) w.p[j] = 0;
}

namespace {

// The model's derive, whose trap carries the parameters it met.
void derive_initial(const Model& model, Workspace& w) {
  if (model.derive == nullptr) return;
  try {
    model.derive(w);
  } catch (MathError& e) {
    // Under a map w.n comes from the map and has not been clamped before, so the bound is applied
    // again here.
    const int n = w.n < 0 ? 0 : w.n < kMaxParameters ? w.n : kMaxParameters;
    e.record.n = n;
    for (int q = 1; q <= n; ++q) e.record.p[q] = w.p[q];
    throw;
  }
}

}  // namespace

// The carry q restarts at 0 because it holds the rounding compensation of the previous condition's
// steps. derive runs last, when p, t, c and x all belong to condition k.
void load_condition(const IntegrationPlan& plan, Workspace& w, int k) {
  const PlannedCondition& c = plan.cond[k];
  if (plan.map != nullptr) plan.map->load(w.theta, k, w.p);
  w.t = c.t0;
  for (int j = 1; j <= plan.ncp; ++j) w.c[j] = c.c[j];
  for (int a = 1; a <= plan.m; ++a) {
    w.q[a] = 0;
    w.x[a] = c.x0[a];
  }
  if (plan.derive) derive_initial(*plan.model, w);
}

// The queue of a pass's tasks, shared by its groups.
struct TaskQueue {
  const Trajectory* trajectories;
  int nc;
  int tasks;
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
};

bool kernels::take_task(TaskQueue& queue, kernels::Member& mb) {
  for (;;) {
    // The flag is tested before each claim, so after a failure no group starts another task,
    // though members already loaded go on stepping.
    if (queue.failed.load(std::memory_order_relaxed)) return false;
    // The increment is atomic even with relaxed ordering, so no index is handed out twice.
    const int i = queue.next.fetch_add(1, std::memory_order_relaxed);
    if (i >= queue.tasks) return false;
    // Conditions vary fastest: with nc = 3, task 7 is trajectory 2 (from 0) and condition 2 (from
    // 1).
    const Trajectory& tr = queue.trajectories[i / queue.nc];
    const IntegrationPlan& plan = *tr.plan;
    const int k = i % queue.nc + 1;
    prepare_workspace(plan, tr.p, mb.w);
    load_condition(plan, mb.w, k);
    mb.last = plan.after_last != nullptr ? plan.after_last[k] : 0;
    // The condition was still loaded, so a trap in derive shows up here as it does serially, and
    // the sample after the last step takes the initial state.
    if (plan.cond[k].nn <= 0) {
      if (mb.last != 0) keep_sample<0>(mb.w, plan.m, *tr.out, mb.last);
      continue;
    }
    mb.out = tr.out;
    // The cursor begins where a serial run would stand on reaching condition k, which is why
    // plan_starts must have run on this schedule.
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

void gill_step(const IntegrationPlan& plan, Workspace& w, double h) {
  plan.model->kernels->step(plan, w, h);
}

// When first is above 1, counter and sample must be the plan.starts entries of that condition, or
// points are matched against the wrong steps.
void rkg_conditions(const IntegrationPlan& plan, Workspace& w, Table& out, int first, int last,
                    long long counter, std::size_t sample) {
  plan.model->kernels->conditions(plan, w, out, first, last, counter, sample);
}

void integrate_serial(const IntegrationPlan& plan, const double* p, Table& out) {
  Workspace w;
  prepare_workspace(plan, p, w);
  rkg_conditions(plan, w, out, 1, plan.nc, 0, 1);
}

// For 12 tasks on 2 threads each thread has 6, which makes 2 rounds of width 3. With no tasks the
// result is still 1.
int lockstep_width(int tasks, int threads, int forced) {
  if (forced > 0) return std::min(forced, kMaxLockstep);
  if (threads < 1) threads = 1;
  const int each = (tasks + threads - 1) / threads;
  const int rounds = (each + 3) / 4;
  return rounds <= 1 ? std::max(1, each) : (each + rounds - 1) / rounds;
}

// The first trajectory is read unconditionally, so count must be at least 1; its nc, m and kernels
// are used for the whole pass.
bool integrate_pass(const Trajectory* trajectories, int count, int threads, int width) {
  TaskQueue queue;
  queue.trajectories = trajectories;
  queue.nc = trajectories[0].plan->nc;
  queue.tasks = count * queue.nc;
  const int m = trajectories[0].plan->m;
  const ModelKernels& integrators = *trajectories[0].plan->model->kernels;
  width = std::max(1, std::min(width, kMaxLockstep));
  // No more groups are started than the tasks can fill: 5 tasks at width 4 give 2 groups, even
  // with 8 threads.
  const int groups = std::min(threads, (queue.tasks + width - 1) / width);
  if (groups <= 1) {
    QuietTrap quiet;
    try {
      integrators.group(queue, width, m);
      return true;
    } catch (...) {
      return false;
    }
  }
  return run_tasks(groups, groups, [&](int) {
    try {
      integrators.group(queue, width, m);
    } catch (...) {
      // The flag goes up before the rethrow so that the other groups stop claiming tasks while the
      // failure travels to run_tasks.
      queue.failed.store(true, std::memory_order_relaxed);
      throw;
    }
  });
}

// With nn = 10 and 5 and stepat = {0, 0, 4, 12, 0}, condition 1 starts at count 0, sample 1, and
// takes points 1 and 2; condition 2 starts at count 10, sample 3, and takes point 3. Index 0 is
// not used.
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
    // A repeated or decreasing entry stops the walk for good, since later counts only grow; the
    // points from there on stay unsampled and all_sampled becomes false.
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

// Rows that already fit keep their old values, so a caller must not expect zeros.
void shape_like(Table& t, const Table& like) {
  if (t.size() != like.size()) t.resize(like.size());
  for (std::size_t r = 0; r < like.size(); ++r)
    if (t[r].size() != like[r].size()) t[r].assign(like[r].size(), 0.0);
}

// The copy is needed only when some point is not sampled: rkg swaps the tables afterwards, and
// leftovers in the scratch table would otherwise replace what calc held there.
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
  // A single condition, or one thread at width 1, gains nothing from a pass and goes straight to
  // the serial path.
  if (f.pb.nc > 1 && (threads > 1 || width > 1)) {
    Table& out = f.w.scratch_calc;
    start_like(out, calc, plan.starts);
    const Trajectory one{&plan, f.w.p.data(), &out};
    // The pass writes only to the scratch table, so after a failure calc is untouched and the
    // serial run starts from its original contents. On success the swap avoids a copy and leaves
    // calc's old storage as the next scratch table.
    if (integrate_pass(&one, 1, threads, width)) {
      std::swap(calc, out);
      return;
    }
  }
  integrate_serial(plan, f.w.p.data(), calc);
}

}  // namespace vornak
