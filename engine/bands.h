// The linearised confidence band of a fit's curves and the prediction
// intervals at its data points.
//
// Both are pointwise and first order in the parameters.  With g(t) the
// unweighted sensitivities dy(t)/dp over the free parameters, formed by
// the fit's own backward differences, and C_s = C ss/(tn - free) the
// covariance of the free parameters (C the record's undamped (J^T J)^-1;
// C_s = C itself when the s.d. of the measurements are known):
//   confidence:  y(t) -+ q sqrt(g(t)^T C_s g(t))
//   prediction:  y_i  -+ q sqrt(g_i^T C_s g_i + sigma_i^2)
// q the record's t quantile, and sigma_i the s.d. of a new measurement
// under the fit's weight type, with s = sqrt(ss/(tn - free)) (1 under
// known s.d.): s (type 1), s |y_i| (type 2: the model's value, so that the
// interval does not collapse where an observation is near 0), s times the
// point's s.d. from the file (type 3, the divisor of its residual).
#ifndef VORNAK_ENGINE_BANDS_H_
#define VORNAK_ENGINE_BANDS_H_

#include <vector>

#include "core/problem.h"
#include "engine/curves.h"
#include "engine/fit.h"
#include "engine/statistics.h"

namespace vornak {

// The band of one condition's curve, shaped as its x: [a][j], a = 1..m.
struct CurveBand {
  Table lower;
  Table upper;
};

// The prediction interval of one data value (a point and an observed column).
struct PredictionPoint {
  int condition = 0;
  double t = 0;           // the data time, as in the file
  int x = 0;              // the observed state variable
  double calculated = 0;  // the model's value there at the fit's p
  double sd_new = 0;      // sigma_i, the s.d. of a new measurement
  double lower = 0;
  double upper = 0;
};

struct Bands {
  bool made = false;
  const char* reason = nullptr;         // why not made
  double quantile = NAN;                // t(0.975; dof), or the normal quantile under known s.d.
  int dof = 0;                          // tn - free
  int count = 0;                        // the free parameters that g runs over:
  std::vector<int> free;                // free[1..count]
  std::vector<CurveBand> curves;        // [k - 1], parallel to the curves; empty when not made
  std::vector<PredictionPoint> points;  // point by point, each observed column; empty when not made
};

// The bands of the fit, from its statistics, its curves at p (null when
// they were not made) and the model's values at the data points, rows
// obx[i] of calc (null when not made).  One pass on the pool integrates
// every condition once per free parameter with that parameter moved back
// by its increment, as independent trajectories that write only their own
// tables (engine/rkg.h: integrate_pass); the bands are then formed in
// order, so they are the same at any thread count.  When memory runs out
// for them they are not made, with the reason.
Bands linear_bands(const Problem& pb, const FitSettings& set, const ExecPolicy& pol,
                   const FitSummary& fit, const FitStatistics& stats,
                   const std::vector<Curve>* curves, const Table* calc);

}  // namespace vornak

#endif  // VORNAK_ENGINE_BANDS_H_
