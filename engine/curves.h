// The model along the integration steps of a fit: smooth curves to draw
// through the data points, at the fit's p (the results record) or at
// perturbed parameters (the bands of the curves).
#ifndef VORNAK_ENGINE_CURVES_H_
#define VORNAK_ENGINE_CURVES_H_

#include <vector>

#include "core/problem.h"
#include "engine/rkg.h"

namespace vornak {

// One condition's curve: the state x[1..m] at t0 + j*stride*dt for
// j*stride < nn, and after the last step, at t0 + nn*dt.
struct Curve {
  long long stride = 1;
  std::vector<double> t;  // the times
  Table x;                // x[a][j], a = 1..m, j over the times
};

// About this many points per condition: stride = max(1, nn / kCurvePoints).
inline constexpr long long kCurvePoints = 200;

// Integrates condition k of the plan on w, whose parameters are set
// (prepare_workspace), step by step as the fit does, keeping its curve in
// c.  With data not null (the plan then has a schedule), x is also kept at
// the condition's data points as the fit samples them: (*data)[a][K] for
// the rows a of *data that are not empty.  A mathematical error throws.
void condition_curve(const IntegrationPlan& plan, Workspace& w, int k, Curve& c, Table* data);

// Integrates every condition of pb once more at p[1..n] with its own
// computing interval, step by step as the fit did, keeping the curve.
// False after a mathematical error or a failed allocation (out is then
// empty; *no_memory, when given, tells the two apart).  Works on a
// workspace of its own: pb does not change.
bool model_curves(const Problem& pb, const double* p, std::vector<Curve>& out,
                  bool* no_memory = nullptr);

}  // namespace vornak

#endif  // VORNAK_ENGINE_CURVES_H_
