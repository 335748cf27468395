// The integration check at the final parameters, with dt and dt/2.
#include "report/intcheck.h"

#include <cmath>
#include <new>
#include <utility>

#include "models/guarded.h"
#include "core/messages.h"
#include "core/progress.h"
#include "engine/halving.h"
#include "engine/parallel.h"
#include "engine/rkg.h"
#include "engine/sum.h"

namespace vornak {

namespace {

// Rows 1..m of nt+2, zero-filled (only the observed rows when `observed`).
void allocate_calc(const Problem& s, Table& calc, bool observed) {
  calc.assign(kTableRows, Row());
  if (observed) {
    for (int i = 1; i <= s.nx; ++i) calc[s.obx[i]].assign(s.nt + 2, 0.0);
  } else {
    for (int a = 1; a <= s.m; ++a) calc[a].assign(s.nt + 2, 0.0);
  }
}

// Not made when the fit's ss or a value at dt is not finite: the figures
// would not be numbers.
void mark_non_finite(const Problem& s, double ss, IntegrationCheck& check) {
  check.first = first_non_finite(s, check.calc, &check.first_t);
  for (int e = 1; check.first == 0 && e <= s.tn; ++e) {
    if (std::isfinite(check.residual[e])) continue;
    int K = (e - 1) % s.nt + 1;
    check.first_t = s.obs[0][K];
    for (int k = 1; k <= s.nc; K -= s.pnt[k], ++k) {
      if (K <= s.pnt[k]) {
        check.first = k;
        break;
      }
    }
  }
  check.not_finite = check.first != 0 || !std::isfinite(ss);
  if (check.not_finite) check.made = false;
}

}  // namespace

IntegrationCheck check_integration(const Problem& s, const ExecPolicy& pol, const double* fit_p,
                                   double ss) {
  IntegrationCheck check;
  // One integration at dt; the one at dt/2 takes twice as many steps.
  const long long steps = integration_steps(s);
  const progress::Job job(msg::kProgressCheck, 3 * steps);
  QuietTrap quiet;
  try {
    const ThetaVector p(fit_p, fit_p + s.n + 1);
    IntegrationPlan plan;
    make_plan(s, s.stepat, plan);
    // At dt/2: twice the steps everywhere, so step 2l is the time of step l.
    Schedule half_schedule;
    IntegrationPlan half_plan;
    halved_plan(s, 1, half_plan, half_schedule);

    Workspace start;
    prepare_workspace(plan, p.data(), start);
    for (int k = 1; k <= s.nc; ++k) {
      load_condition(plan, start, k);
      for (int a = 1; a <= s.m; ++a) check.initial_x[k][a] = start.x[a];
    }
    Table half;
    allocate_calc(s, check.calc, false);
    allocate_calc(s, half, true);
    // The two integrations are independent: their conditions run as the
    // tasks of one pass (the long half-step ones first, so that they do not
    // end the pass alone); when one of them traps, both run again in
    // order, so that the check ends as the serial one does.
    const int tasks = 2 * s.nc;
    const int threads = pass_threads(pol, PassWork::kGillSteps, tasks, 3 * steps);
    const int width = lockstep_width(tasks, threads, pol.lockstep);
    const Trajectory both_runs[2] = {{&half_plan, p.data(), &half}, {&plan, p.data(), &check.calc}};
    const bool both = (threads > 1 || width > 1) && integrate_pass(both_runs, 2, threads, width);
    if (!both) {
      allocate_calc(s, check.calc, false);
      allocate_calc(s, half, true);
      integrate_serial(plan, p.data(), check.calc);
    }
    // At dt: the calculated values and residuals of the final parameters.
    Table residuals(1, Row(s.tn + 1, 0.0));
    sum(s, s.obs, residuals, check.calc, s.wt);
    check.residual = std::move(residuals[0]);
    check.base_made = true;
    if (!both) integrate_serial(half_plan, p.data(), half);

    // The largest weighted change; one that is not a number stays the largest.
    int where = 0;
    const double largest = largest_change(s, check.calc, half, where);
    check.max_change = largest;
    check.condition = where;
    if (largest == 0) {
      check.relative = 0;
    } else {
      const long double total = ss, count = s.tn;
      const long double rms = std::sqrt(static_cast<double>(total / count));
      const long double change = largest;
      check.relative = change / rms;
    }
    check.fine_enough = static_cast<long double>(check.relative) < kFineEnough;
    check.made = true;
    mark_non_finite(s, ss, check);
  } catch (const MathError&) {
  } catch (const std::bad_alloc&) {
  }
  return check;
}

}  // namespace vornak
