// Runge-Kutta-Gill integration of the model over every condition.
#ifndef VORNAK_ENGINE_RKG_H_
#define VORNAK_ENGINE_RKG_H_

#include <cstddef>
#include <vector>

#include "core/state.h"

namespace vornak {

// Sets up w for an integration of s with the parameters p[1..n]: the counts
// m, n, ncp and the parameter vector.
void prepare_workspace(const State& s, const double* p, Workspace& w);

// Loads condition k into w: t := t0[k], c := zc[k], q := 0, x := x0[k],
// then function2 when fnt is 1.
void load_condition(const State& s, Workspace& w, int k);

// One Gill step of length h on w.x, with the carry vector w.q (four stages,
// each preceded by one call of function; t is not changed).
void gill_step(const State& s, Workspace& w, double h);

// Where each condition starts within one integration.  Only the step counter
// that stepat indexes runs across the conditions; walking the sampling rule
// over the step ranges gives every condition its first counter value and its
// first data point, so that the conditions can be integrated independently.
struct ConditionStarts {
  long long counter[12];  // counter[k]: steps of the conditions before k
  std::size_t sample[12]; // sample[k]: next data point when condition k starts; [nc+1]: after the last
  bool all_sampled;       // every data point 1..nt is sampled
};
void plan_conditions(const State& s, const std::vector<long long>& stepat, ConditionStarts& out);

// Integrates conditions first..last in order into w and calc, copying w.x
// into calc[1..m][K] before the step whose running step count equals
// stepat[K]; the count starts at `counter` and the data points at `sample`.
void rkg_conditions(const State& s, Workspace& w, Table& calc,
                    const std::vector<long long>& stepat, int first, int last,
                    long long counter, std::size_t sample);

// Makes out the table that a pass of independent conditions fills: shaped
// like calc, and a copy of it where no condition samples (those points keep
// what calc held, as in the serial integration).
void start_like(Table& out, const Table& calc, const ConditionStarts& starts);

// Condition k alone with the parameters p, on a workspace of its own, into
// out: one task of a pass planned by plan_conditions.
void integrate_condition(const State& s, const double* p, Table& out,
                         const std::vector<long long>& stepat, const ConditionStarts& starts,
                         int k);

// Integrates every condition k = 1..nc in order with p[1..n] of s, copying
// x into calc[1..m][K] before the step whose running step count equals
// stepat[K].  stepat must end with a 0 entry.  Large work runs the conditions
// as parallel tasks (into s.scratch_calc, then swapped with calc); a trap in
// any of them reruns the whole integration serially.
void rkg(State& s, Table& calc, const std::vector<long long>& stepat);

// The serial integration of rkg, on one workspace.
void rkg_serial(State& s, Table& calc, const std::vector<long long>& stepat);

// Gill steps of one integration: nn[k] summed over the conditions that take steps.
long long integration_steps(const State& s);

// Makes every row of t the length of the same row of like (zero-filled
// where it is resized); rows already of the right length are kept.
void shape_like(Table& t, const Table& like);

}  // namespace vornak

#endif  // VORNAK_ENGINE_RKG_H_
