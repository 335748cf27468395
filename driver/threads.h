// The thread count and the parallel thresholds, from the environment.
#ifndef VORNAK_DRIVER_THREADS_H_
#define VORNAK_DRIVER_THREADS_H_

#include "core/state.h"

namespace vornak {

// VORNAK_THREADS=N sets the threads of a parallel pass (1: everything
// serial, no pool is started); unset, all hardware threads.
// VORNAK_PAR_MIN_STEPS=N, a testing aid, sets the smallest pass that runs in
// parallel, in Gill steps (0: every pass of two or more tasks, the solver's
// too, whose threshold scales with it).  A value that is not a whole number
// in range gets one line on standard error, and the default is used.
void configure_threads(State& s);

}  // namespace vornak

#endif  // VORNAK_DRIVER_THREADS_H_
