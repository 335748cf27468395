// The Gill integrator over one model's right-hand side, as templates over
// the model's equations.
//
// A model's translation unit instantiates them, once, with
// model_kernels<Equations>(), where Equations has two static members:
//   static void rhs(ModelIo& io);     // dx[1..m] from x, p, c, t
//   static void derive(ModelIo& io);  // the derived entries of x
// and optionally
//   static constexpr bool kStageTime = true;
// for equations that read t and see each stage's time: in step s of a
// condition (t0, dt), the first call sees t0 + (s - 1)*dt, the second and
// third that plus dt/2 (stage_mid_time), the fourth t0 + s*dt.  Without it
// (or false) all four calls see the time at the start of the step, as the
// model contract has it for models written by hand.
// The right-hand side is then a call the compiler sees, and it is inlined
// into the four stages of every step (flatten), with any compiler and
// without link-time optimisation.  The rest of the engine is compiled once,
// in the library, and reaches these loops through Model::kernels: once per
// integration of some conditions, once per lockstep group, or once per step
// for the steps taken one by one.  Compile a translation unit that
// includes this file with the engine's floating-point flags and its step
// flags (cmake: vornak_add_model does).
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
#ifndef VORNAK_ENGINE_RKG_KERNELS_H_
#define VORNAK_ENGINE_RKG_KERNELS_H_

#include <cstddef>
#include <type_traits>
#include <vector>

#include "core/problem.h"
#include "core/progress.h"
#include "engine/rkg.h"
#include "models/model.h"

namespace vornak {
namespace kernels {

// One trajectory of a lockstep group: a condition of a plan on a workspace
// of its own, with the step count and data point it has reached.
struct Member {
  Workspace w;
  Table* out;
  SampleCursor cursor;  // the data points and the running step count of the whole trajectory
  std::size_t last;     // the sample after the last step; 0: none
  long long l;          // step about to be taken, 1..steps
  long long steps;
  double t0, dt;
  double sq1, sq2;
};

// Loads the next task that takes steps into mb; false when none is left
// (or another group failed).  A task without steps only loads its
// condition, as the serial loop does (rkg.cpp).
bool take_task(TaskQueue& queue, Member& mb);

// Stage S (1..4) of the Gill step for M equations (M = 0: m of them), after
// the right-hand side has filled w.dx.  Fixing the count at compile time
// lets the vector loops be unrolled; the operations and their order are the
// same for every M.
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

// Whether the calls of Eq's right-hand side see their stages' times.
template <class Eq, class = void>
struct StageTime : std::false_type {};
template <class Eq>
struct StageTime<Eq, std::void_t<decltype(Eq::kStageTime)>>
    : std::bool_constant<Eq::kStageTime> {};
template <class Eq>
inline constexpr bool kStageTimeOf = StageTime<Eq>::value;

// One step; with stage times, w.t_end is the time at the step's end (the
// step leaves w.t there).
template <class Eq, int M>
inline __attribute__((always_inline)) void gill_step_m(const IntegrationPlan& plan, Workspace& w,
                                                       double h) {
  const long double hh = h;
  const long double sq1 = plan.sq1, sq2 = plan.sq2;
  Eq::rhs(w);
  gill_stage<M, 1>(w, plan.m, hh, sq1, sq2);
  if constexpr (kStageTimeOf<Eq>) w.t = stage_mid_time(w.t, h);
  Eq::rhs(w);
  gill_stage<M, 2>(w, plan.m, hh, sq1, sq2);
  Eq::rhs(w);
  gill_stage<M, 3>(w, plan.m, hh, sq1, sq2);
  if constexpr (kStageTimeOf<Eq>) w.t = w.t_end;
  Eq::rhs(w);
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

// Conditions first..last for M equations (M = 0: plan.m of them), the
// right-hand side inlined into the four stages (flatten).
template <class Eq, int M>
__attribute__((flatten)) void rkg_m(const IntegrationPlan& plan, Workspace& w, Table& out,
                                    int first, int last, long long counter, std::size_t sample) {
  const std::vector<long long>& stepat = *plan.stepat;
  // The end entry stepat[nt+1] is never sampled into: the counter is past 0
  // once a point has been sampled, and the bound keeps it so for nt = 0.
  SampleCursor cursor{stepat.data(), stepat.size() - 1, sample, counter};
  for (int k = first; k <= last; ++k) {
    load_condition(plan, w, k);
    walk_steps<kStageTimeOf<Eq>>(
        plan.cond[k], w,
        [&](long long) {
          const std::size_t kept = cursor.take();
          if (kept != 0) keep_sample<M>(w, plan.m, out, kept);
          if ((cursor.counter & (progress::kBatch - 1)) == 0) progress::add(progress::kBatch);
        },
        [&](Workspace& ws, double h) { gill_step_m<Eq, M>(plan, ws, h); });
    if (plan.after_last != nullptr && plan.after_last[k] != 0)
      keep_sample<M>(w, plan.m, out, plan.after_last[k]);
  }
}

// One stage of every member: every right-hand side, then every update.
template <class Eq, int M, int S>
inline __attribute__((always_inline)) void group_stage(Member* const* group, int live,
                                                       int m_run) {
#pragma GCC unroll 1
  for (int j = 0; j < live; ++j) Eq::rhs(group[j]->w);
#pragma GCC unroll 1
  for (int j = 0; j < live; ++j) {
    Member& mb = *group[j];
    const long double hh = mb.dt;
    const long double sq1 = mb.sq1, sq2 = mb.sq2;
    gill_stage<0, S>(mb.w, m_run, hh, sq1, sq2);
    if constexpr (kStageTimeOf<Eq> && S == 1) mb.w.t = stage_mid_time(mb.w.t, mb.dt);
    if constexpr (kStageTimeOf<Eq> && S == 3) mb.w.t = step_time(mb.t0, mb.dt, mb.l);
  }
}

// A lockstep group of up to `width` members, fed from the queue until it
// is empty.
template <class Eq, int M>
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
    group_stage<Eq, M, 1>(group, live, m_run);
    group_stage<Eq, M, 2>(group, live, m_run);
    group_stage<Eq, M, 3>(group, live, m_run);
    group_stage<Eq, M, 4>(group, live, m_run);
#pragma GCC unroll 1
    for (int j = 0; j < live; ++j) {
      Member& mb = *group[j];
      mb.w.t = step_time(mb.t0, mb.dt, mb.l);
      if (++mb.l <= mb.steps) continue;
      if (mb.last != 0) keep_sample<M>(mb.w, m_run, *mb.out, mb.last);
      // Finished: the next task takes the slot, or the group closes up.
      if (take_task(queue, mb)) continue;
      group[j] = group[live - 1];
      --live;
      --j;
    }
  }
}

// The models of up to eight equations get their own unrolled integrator.
template <class Eq>
void run_group(TaskQueue& queue, int width, int m) {
  switch (m) {
    case 1: return run_group_m<Eq, 1>(queue, width, m);
    case 2: return run_group_m<Eq, 2>(queue, width, m);
    case 3: return run_group_m<Eq, 3>(queue, width, m);
    case 4: return run_group_m<Eq, 4>(queue, width, m);
    case 5: return run_group_m<Eq, 5>(queue, width, m);
    case 6: return run_group_m<Eq, 6>(queue, width, m);
    case 7: return run_group_m<Eq, 7>(queue, width, m);
    case 8: return run_group_m<Eq, 8>(queue, width, m);
    default: return run_group_m<Eq, 0>(queue, width, m);
  }
}

template <class Eq>
void rkg_conditions(const IntegrationPlan& plan, Workspace& w, Table& out, int first, int last,
                    long long counter, std::size_t sample) {
  switch (plan.m) {
    case 1: return rkg_m<Eq, 1>(plan, w, out, first, last, counter, sample);
    case 2: return rkg_m<Eq, 2>(plan, w, out, first, last, counter, sample);
    case 3: return rkg_m<Eq, 3>(plan, w, out, first, last, counter, sample);
    case 4: return rkg_m<Eq, 4>(plan, w, out, first, last, counter, sample);
    case 5: return rkg_m<Eq, 5>(plan, w, out, first, last, counter, sample);
    case 6: return rkg_m<Eq, 6>(plan, w, out, first, last, counter, sample);
    case 7: return rkg_m<Eq, 7>(plan, w, out, first, last, counter, sample);
    case 8: return rkg_m<Eq, 8>(plan, w, out, first, last, counter, sample);
    default: return rkg_m<Eq, 0>(plan, w, out, first, last, counter, sample);
  }
}

template <class Eq>
__attribute__((flatten)) void gill_step(const IntegrationPlan& plan, Workspace& w, double h) {
  gill_step_m<Eq, 0>(plan, w, h);
}

}  // namespace kernels

// The integrators over the model whose equations are Eq (see the head of
// this file), for Model::kernels.
template <class Eq>
const ModelKernels& model_kernels() {
  static constexpr ModelKernels made{&kernels::rkg_conditions<Eq>, &kernels::run_group<Eq>,
                                     &kernels::gill_step<Eq>};
  return made;
}

}  // namespace vornak

#endif  // VORNAK_ENGINE_RKG_KERNELS_H_
