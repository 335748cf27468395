// Finite-difference sensitivities of the computed observed values.
#ifndef VORNAK_ENGINE_JACOBIAN_H_
#define VORNAK_ENGINE_JACOBIAN_H_

#include <vector>

#include "core/state.h"

namespace vornak {

// Rows 1..n of sens (and of sens_keep under Marquardt) := the weighted
// backward differences ((y(p) - y(p - h)) * wt) / h, h = pbase[q] * d (d when
// pbase[q] is 0), over the residual index.  Requires p = pbase and calc
// holding the integration at pbase; saves that in ybase.  Returns with
// p = pbase and calc holding the integration with p[n] perturbed.
void jacobian(State& s, const std::vector<long long>& stepat, Table& calc, Table& ybase,
              const double* pbase, Table& sens, Table& sens_keep, const Table& wt);

}  // namespace vornak

#endif  // VORNAK_ENGINE_JACOBIAN_H_
