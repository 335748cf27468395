// The estimation loop: Damping Gauss-Newton (lsm 1) and Marquardt (lsm 2).
#ifndef VORNAK_DRIVER_ESTIMATE_H_
#define VORNAK_DRIVER_ESTIMATE_H_

#include "console/input.h"
#include "core/state.h"
#include "report/results.h"

namespace vornak {

// Builds stepat and nn[0] from the data times.  Returns 0, or the number K
// of the first data point that the calculation domain cannot sample (its
// step at or beyond its condition's last step, before the condition, or not
// after the step of the point before it).
int build_stepat(State& s);

// One estimation run from pcur/pold with the dialog's settings; ends with the
// final report on the console.  Leaves loop, rank, ss, pcur, cov, perm and
// calc for the report again.
void estimate(State& s, Input& in);

// A quiet fit from pcur with s's method and settings: prints nothing,
// writes no record, and leaves pcur, ss, cov and rank as a run does.  For
// the profiles, on a copy of the dialog's state with the parameter held.
// Returns how the run ended and sets *iterations (the report's count).  A
// mathematical error throws MathError; run it under a QuietTrap.
FitEnd refit(State& s, int* iterations);

}  // namespace vornak

#endif  // VORNAK_DRIVER_ESTIMATE_H_
