// Checks of the calculation domain against the observed data, made while
// the dialog sets a fit up.
//
// A data point at time tau of condition k is compared with the state after
// trunc(tau / dt[k]) steps, and only when that step lies within the
// condition's steps and after the step of the point before it.
#ifndef VORNAK_DRIVER_DOMAINCHECK_H_
#define VORNAK_DRIVER_DOMAINCHECK_H_

#include "driver/state.h"

namespace vornak {

// Names, on standard output, every data point of condition k that its
// calculation domain never samples, with the cause.  Returns true when some
// other domain would sample them, so that the domain is worth asking again;
// false when every point is sampled or no domain can help (points out of
// order, before the initial time).
bool report_unreachable(const State& s, int k);

// Warns on standard error when the calculation domain of condition k takes
// no steps: a simulation of it writes nothing but the end of its block.
void warn_no_steps(const State& s, int k);

// Warns on standard error, once per condition, about the sampled data
// points whose time does not lie on a computing step (within a few units in
// the last place): the model is then compared at the step before the time.
// The first three are named, and an interval that divides the times is
// suggested.
void warn_off_step(const State& s);

// Warns on standard error when m and n differ from the model's own counts.
void warn_model_counts(const State& s);

}  // namespace vornak

#endif  // VORNAK_DRIVER_DOMAINCHECK_H_
