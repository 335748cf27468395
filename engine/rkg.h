// Runge-Kutta-Gill integration of the model over every condition.
//
// An integration works from a plan: the counts, the Gill constants, each
// condition's domain, initial state and condition parameters, and the
// sampling schedule.  A trajectory is the plan run with one parameter vector
// into one output table.  Independent trajectories (the conditions of an
// integration, the columns of a sensitivity pass) can run as one pass: in
// lockstep groups of several trajectories per thread, each with its own
// workspace and exactly the operations, in the order, that it has alone.
#ifndef VORNAK_ENGINE_RKG_H_
#define VORNAK_ENGINE_RKG_H_

#include <cstddef>
#include <vector>

#include "core/problem.h"
#include "engine/schedule.h"

namespace vornak {

// Where each condition starts within one integration.  Only the step counter
// that stepat indexes runs across the conditions; walking the sampling rule
// over the step ranges gives every condition its first counter value and its
// first data point, so that the conditions can be integrated independently.
struct ConditionStarts {
  long long counter[kCondSlots + 1];  // counter[k]: steps of the conditions before k
  std::size_t sample[kCondSlots + 1]; // sample[k]: next data point when condition k starts; [nc+1]: after the last
  bool all_sampled;       // every data point 1..nt is sampled
};

// One condition of a plan.
struct PlannedCondition {
  double t0 = 0;       // initial time
  double dt = 0;       // computing interval
  long long nn = 0;    // steps; none when <= 0
  double x0[kXSlots] = {};  // initial state x0[1..m] (99999 kept)
  double c[kCSlots] = {};   // condition parameters c[1..ncp]
};

// What an integration needs of the problem, and nothing it could change.
struct IntegrationPlan {
  const Model* model = nullptr;  // the model integrated, with its kernels
  int m = 0;            // equations
  int n = 0;            // parameters
  int ncp = 0;          // condition parameters
  double sq1 = 0;       // Gill constants 1 - sqrt(1/2) and 1 + sqrt(1/2)
  double sq2 = 0;
  bool derive = false;  // the model's derive at the start of every condition
  // The problem's map from the trajectory's parameters theta to each
  // condition's p; null for the identity, which loads p once per
  // trajectory (prepare_workspace) and takes no other path.
  const ParameterMap* map = nullptr;
  int nc = 0;           // conditions 1..nc
  PlannedCondition cond[kCondSlots];
  // The sampling schedule: x is copied into the output at data point K
  // before the step whose running count equals stepat[K]; it ends with a 0
  // entry that is never sampled into, and must outlive the plan.
  const std::vector<long long>* stepat = nullptr;
  // after_last[k]: the sample that takes x after condition k's last step
  // (its initial state when it takes none); 0, or no table: none.
  const std::size_t* after_last = nullptr;
  ConditionStarts starts{};  // where each condition's count and samples begin
};

// The plan of pb's integration with the sampling schedule stepat.
void make_plan(const Problem& pb, const std::vector<long long>& stepat, IntegrationPlan& plan);
// The plan without a schedule, for steps taken one by one (gill_step).
void make_plan(const Problem& pb, IntegrationPlan& plan);
// Sets plan.starts from the conditions' steps and the schedule, after
// either has been changed.
void plan_starts(IntegrationPlan& plan);
// The plan samples by `schedule` (which must outlive it).
void use_schedule(IntegrationPlan& plan, const Schedule& schedule);

// The step-to-time rule of every integration: the time after step l of a
// condition that starts at t0 with interval h is t0 + l*h, formed from the
// count (never by repeated addition).
inline double step_time(double t0, double h, long long l) {
  const long double start = t0, step = h;
  return static_cast<double>(start + static_cast<long double>(l) * step);
}

// The sampling rule of a schedule: before the step that the running count
// `counter` starts, data point `sample` is kept when its entry equals the
// count.  The closing entry (index end) is never kept.
struct SampleCursor {
  const long long* stepat;
  std::size_t end;     // index of the schedule's closing entry
  std::size_t sample;  // next data point, from 1
  long long counter;   // steps taken before this one over the whole trajectory
  // Before a step: the data point kept at this count (0: none); counts the step.
  std::size_t take() {
    const std::size_t kept = sample < end && stepat[sample] == counter ? sample++ : 0;
    ++counter;
    return kept;
  }
};

// The time of the second and third calls of the right-hand side in a step
// that starts at `start`, for the models that see their stages' times:
// start + h/2, formed in long double.
inline double stage_mid_time(double start, double h) {
  const long double s = start, step = h;
  return static_cast<double>(s + step / 2);
}

// The steps of one condition on w, loaded: before step l = 1..nn (at count
// l - 1) before(l - 1), then step(w, dt), then w.t from the count.  With
// kEnd, w.t_end holds the time at the end of step l while it is taken (for
// a step whose model sees its stages' times).
template <bool kEnd = true, typename Before, typename Step>
inline __attribute__((always_inline)) void walk_steps(const PlannedCondition& c, Workspace& w,
                                                      Before&& before, Step&& step) {
  for (long long l = 1; l <= c.nn; ++l) {
    before(l - 1);
    if constexpr (kEnd) {
      const double end = step_time(c.t0, c.dt, l);
      w.t_end = end;
      step(w, c.dt);
      w.t = end;
    } else {
      step(w, c.dt);
      w.t = step_time(c.t0, c.dt, l);
    }
  }
}

// One trajectory of a pass: every condition of *plan with the parameters
// p[0..n], sampled into *out (rows 1..m; a row left empty is not written).
struct Trajectory {
  const IntegrationPlan* plan;
  const double* p;
  Table* out;
};

// Sets up w for an integration of the plan with the parameters p[0..n]:
// the counts m, n, ncp and the parameter vector the model sees, p[1..n] of
// at most kMaxParameters, 0 beyond.  Under a map p is theta: w keeps it,
// n is the model's parameters that the map sets, and load_condition loads
// each condition's p.
void prepare_workspace(const IntegrationPlan& plan, const double* p, Workspace& w);

// Loads condition k into w: under a map p := condition k's p from theta,
// then t := t0, c := c, q := 0, x := x0, then the model's derive when the
// plan derives initial values; a trap there has w's parameters in its
// error record.
void load_condition(const IntegrationPlan& plan, Workspace& w, int k);

// One Gill step of length h on w.x, with the carry vector w.q (four stages,
// each preceded by one evaluation of the model's right-hand side).  t is
// not changed, unless the model sees its stages' times: then the step
// leaves w.t at w.t_end, which the caller sets before.
void gill_step(const IntegrationPlan& plan, Workspace& w, double h);

// Integrates conditions first..last in order into w and out, the step count
// starting at `counter` and the data points at `sample`.
void rkg_conditions(const IntegrationPlan& plan, Workspace& w, Table& out, int first, int last,
                    long long counter, std::size_t sample);

// The whole trajectory in order on one workspace: the serial integration.
// A trap fires with its report, as the program's first trap.
void integrate_serial(const IntegrationPlan& plan, const double* p, Table& out);

// The most trajectories integrated in lockstep on one thread.
inline constexpr int kMaxLockstep = 8;

// The queue of a pass's tasks, shared by its lockstep groups (rkg.cpp).
struct TaskQueue;

// The integrators over one model's right-hand side, compiled in the model's
// translation unit (engine/rkg_kernels.h), so that the right-hand side is
// inlined into the Gill step; the engine calls them once per integration,
// per lockstep group or per step taken one by one.
struct ModelKernels {
  // rkg_conditions over the model.
  void (*conditions)(const IntegrationPlan& plan, Workspace& w, Table& out, int first, int last,
                     long long counter, std::size_t sample);
  // One lockstep group of up to `width` trajectories of m equations, fed
  // from the queue until it is empty.
  void (*group)(TaskQueue& queue, int width, int m);
  // gill_step over the model.
  void (*step)(const IntegrationPlan& plan, Workspace& w, double h);
};

// Trajectories per thread for a pass of `tasks` independent trajectories on
// `threads` threads: as many as each thread has to run, up to 4 (where the
// gain stops), so that a pass that fits the threads keeps them all busy.
// A thread with more than 4 to run takes them in rounds of equal width (6 as
// 3 and 3, not 4 and a slower 2).  forced (1..kMaxLockstep) overrides the
// choice; 0 leaves it.
int lockstep_width(int tasks, int threads, int forced);

// The tasks of count trajectories, each condition of each trajectory a task
// of its own (all plans of one pass have the same model and nc), on up to `threads`
// threads, `width` of them in lockstep on each.  A task that finishes leaves
// its group and the next task takes its place.  Every task writes only the
// data points of its own condition into its trajectory's table.  Returns
// false when a task trapped or failed: nothing is printed, and the caller
// must discard what the pass wrote and run it again serially.
bool integrate_pass(const Trajectory* trajectories, int count, int threads, int width);

// Integrates every condition k = 1..nc in order with the fit's p[1..n], copying
// x into calc[1..m][K] before the step whose running step count equals
// stepat[K].  stepat must end with a 0 entry.  Several conditions run as
// one pass (into the fit's scratch_calc, then swapped with calc); a trap in any of
// them reruns the whole integration serially.
void rkg(const FitContext& f, Table& calc, const std::vector<long long>& stepat);

// The serial integration of rkg, on one workspace.
void rkg_serial(const FitContext& f, Table& calc, const std::vector<long long>& stepat);

// Gill steps of one integration: nn[k] summed over the conditions that take steps.
long long integration_steps(const Problem& pb);
long long integration_steps(const IntegrationPlan& plan);

// Makes every row of t the length of the same row of like (zero-filled
// where it is resized); rows already of the right length are kept.
void shape_like(Table& t, const Table& like);

// Makes out the table that a pass of independent conditions fills: shaped
// like calc, and a copy of it where no condition samples (those points keep
// what calc held, as in the serial integration).
void start_like(Table& out, const Table& calc, const ConditionStarts& starts);

}  // namespace vornak

#endif  // VORNAK_ENGINE_RKG_H_
