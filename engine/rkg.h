// Runge-Kutta-Gill integration of the model over every condition.
#ifndef VORNAK_ENGINE_RKG_H_
#define VORNAK_ENGINE_RKG_H_

#include <vector>

#include "core/state.h"

namespace vornak {

// Loads condition k into the model's vectors: t := t0[k], c := zc[k],
// q := 0, x := x0[k], then function2 when fnt is 1.
void load_condition(State& s, int k);

// One Gill step of length h on x, with the carry vector q (four stages, each
// preceded by one call of function; t is not changed).
void gill_step(State& s, double h);

// Integrates every condition k = 1..nc in order with the current p[1..n],
// copying x into calc[1..m][K] before the step whose running step count
// equals stepat[K].  stepat must end with a 0 entry.
void rkg(State& s, Table& calc, const std::vector<long long>& stepat);

}  // namespace vornak

#endif  // VORNAK_ENGINE_RKG_H_
