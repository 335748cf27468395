// The thread count, the pool and the parallel thresholds.
#ifndef VORNAK_DRIVER_THREADS_H_
#define VORNAK_DRIVER_THREADS_H_

#include "driver/state.h"

namespace vornak {

// The most threads a setting may ask for; more are capped, with a line on
// standard error.
inline constexpr int kMaxThreads = 256;

// Takes the value of --threads N.  False when it is not a whole number from
// 1 (a usage error).  Null forgets a value taken before.
bool set_threads_option(const char* text);

// The processors this process may use: those of its affinity mask, fewer
// when a cgroup CPU quota allows fewer (rounded up).
int available_processors();

// Sets s.threads and the size of the pool, which the first pass of more
// than one thread makes.  The count is the first usable one of
// --threads N, VORNAK_THREADS=N, the first element of OMP_NUM_THREADS (8 of
// "8,4"), else the available processors.  A setting that is not a whole
// number from 1 gets one line on standard error and the next one is used;
// one above kMaxThreads is capped, with a line.  When fewer threads can be
// made than asked, the pool keeps those made, with a line on standard error
// at that pass, and the results are the same.  Idle threads sleep after a brief spin; OMP_WAIT_POLICY
// ACTIVE makes them spin, PASSIVE sleep at once.
// VORNAK_PAR_MIN_STEPS=N, a testing aid, sets the fewest Gill steps per
// thread of a parallel pass (0: every pass of two or more tasks runs on as
// many threads as it has tasks, the solver's too, whose threshold scales
// with it).  VORNAK_LOCKSTEP=K, another testing aid, runs every pass of
// several trajectories in lockstep groups of K (1..8; 1: one at a time)
// instead of the width chosen per pass.  A value that is not a whole number
// in range gets one line on standard error, and the default is used.
void configure_threads(State& s);

}  // namespace vornak

#endif  // VORNAK_DRIVER_THREADS_H_
