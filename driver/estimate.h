// The dialog's estimation run: Damping Gauss-Newton (lsm 1) and Marquardt (lsm 2).
#ifndef VORNAK_DRIVER_ESTIMATE_H_
#define VORNAK_DRIVER_ESTIMATE_H_

#include "console/input.h"
#include "driver/state.h"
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

}  // namespace vornak

#endif  // VORNAK_DRIVER_ESTIMATE_H_
