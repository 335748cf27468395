// The model along the integration steps of a fit: smooth curves to draw
// through the data points (the results record), whose times the bands of
// the curves sample as well.
#ifndef VORNAK_ENGINE_CURVES_H_
#define VORNAK_ENGINE_CURVES_H_

#include <vector>

#include "core/problem.h"
#include "engine/schedule.h"

namespace vornak {

// One condition's curve: the state x[1..m] at t0 + j*stride*dt for
// j*stride < nn, and after the last step, at t0 + nn*dt (the times of
// curve_schedule, engine/schedule.h).
struct Curve {
  long long stride = 1;
  std::vector<double> t;  // the times
  Table x;                // x[a][j], a = 1..m, j over the times
};

// Integrates every condition of pb once more at p[1..n] with its own
// computing interval, step by step as the fit did, sampled by
// curve_schedule.
// False after a mathematical error or a failed allocation (out is then
// empty; *no_memory, when given, tells the two apart).  Works on a
// workspace of its own: pb does not change.
bool model_curves(const Problem& pb, const double* p, std::vector<Curve>& out,
                  bool* no_memory = nullptr);

}  // namespace vornak

#endif  // VORNAK_ENGINE_CURVES_H_
