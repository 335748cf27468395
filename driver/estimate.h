// The dialog's estimation run: Damping Gauss-Newton (lsm 1) and Marquardt (lsm 2).
#ifndef VORNAK_DRIVER_ESTIMATE_H_
#define VORNAK_DRIVER_ESTIMATE_H_

#include "console/input.h"
#include "driver/state.h"
#include "report/results.h"

namespace vornak {

// One estimation run from pcur/pold with the dialog's settings, once the
// sampling schedule (derive_schedule) reaches every data point, else the
// first point it cannot reach is named; ends with the
// final report on the console.  Leaves loop, rank, ss, pcur, cov, perm and
// calc for the report again.
void estimate(State& s, Input& in);

}  // namespace vornak

#endif  // VORNAK_DRIVER_ESTIMATE_H_
