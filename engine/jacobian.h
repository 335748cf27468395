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

// rkg(s, calc, stepat), and beside it, when the conditions of the
// integration and of a sensitivity pass at pbase = p fit into one wave of
// the threads, that pass's n perturbed integrations, kept in s.col_calc.
// The next jacobian at exactly these p and pbase (the one after an accepted
// trial) then only forms its rows; anything else overwrites or discards them.
// A failed task discards the look-ahead and the integration runs as rkg.
void integrate_ahead(State& s, Table& calc, const std::vector<long long>& stepat);

// Forgets a look-ahead (at the start of every run).
inline void forget_ahead(State& s) { s.ahead_ready = false; }

}  // namespace vornak

#endif  // VORNAK_ENGINE_JACOBIAN_H_
