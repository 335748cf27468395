// The integration check after a fit: is the computing interval fine enough?
//
// The model is integrated once more at the final parameters with the
// computing interval of every condition, and again with half of it, each
// data point then sampled at twice its step (the same time).  Both runs work
// from plans of their own and fill tables of the check, so nothing that the
// dialog keeps or prints changes; a mathematical error or a failed allocation in them makes the check "not
// made" and prints nothing.
#ifndef VORNAK_REPORT_INTCHECK_H_
#define VORNAK_REPORT_INTCHECK_H_

#include "core/problem.h"
#include "engine/halving.h"

namespace vornak {

struct IntegrationCheck {
  bool base_made = false;          // the integration at dt ran
  bool made = false;               // the integration at dt/2 ran as well
  Table calc;                      // calc[a][K] at dt and the final p, rows 1..m
  Row residual;                    // weighted residuals at dt, e = (i-1)*nt + j, 1..tn
  double initial_x[kCondSlots][kXSlots] = {};   // x at t0 of each condition, after the model's derive
  double max_change = 0;           // max over e of |calc(dt) - calc(dt/2)| * weight
  double relative = 0;             // max_change / sqrt(ss / tn); 0 when nothing changed
  bool fine_enough = false;        // relative < kFineEnough
  int condition = 0;               // condition of the largest change
  // The fit's ss or a calculated value or residual at dt is not finite: the
  // check is then not made.  first: the condition where that is so first,
  // at the data time first_t.
  bool not_finite = false;
  int first = 0;
  double first_t = 0;
};

// Runs the check at the parameters p[0..n] (a fit's p[1..n]) against the
// fit's sum of squares ss, its passes spread by pol.  Values that are not
// finite leave it not made, with not_finite and where.
IntegrationCheck check_integration(const Problem& pb, const ExecPolicy& pol, const double* p,
                                   double ss);

}  // namespace vornak

#endif  // VORNAK_REPORT_INTCHECK_H_
