// The integration check at the final parameters, with dt and dt/2.
#include "report/intcheck.h"

#include <cmath>
#include <new>
#include <utility>

#include "core/matherr.h"
#include "core/messages.h"
#include "core/progress.h"
#include "engine/parallel.h"
#include "engine/rkg.h"
#include "engine/sum.h"

namespace vornak {

namespace {

// Takes the tables that an integration of the copy does not need out of the
// state while the copy is made, and puts them back when it goes: the copy
// then costs little more than the sampling schedule.
class Borrowed {
 public:
  explicit Borrowed(State& s) : s_(s) { swap(); }
  ~Borrowed() { swap(); }
  Borrowed(const Borrowed&) = delete;
  Borrowed& operator=(const Borrowed&) = delete;
  const Table& obs() const { return obs_; }
  const Table& wt() const { return wt_; }

 private:
  void swap() {
    obs_.swap(s_.obs);
    wt_.swap(s_.wt);
    calc_.swap(s_.calc);
    ybase_.swap(s_.ybase);
    sens_.swap(s_.sens);
    sens_keep_.swap(s_.sens_keep);
    col_calc_.swap(s_.col_calc);
    scratch_calc_.swap(s_.scratch_calc);
  }
  State& s_;
  Table obs_, wt_, calc_, ybase_, sens_, sens_keep_;
  std::vector<Table> col_calc_;
  Table scratch_calc_;
};

void allocate_calc(const State& w, Table& calc) {
  calc.assign(21, Row());
  for (int a = 1; a <= w.m; ++a) calc[a].assign(w.nt + 2, 0.0);
}

// The conditions of the integration at dt (into calc) and of the one at
// dt/2 (into half) as the tasks of one pass.  False when a task failed.
bool both_in_parallel(int threads, const State& w, const State& half_w, Table& calc,
                      Table& half) {
  ConditionStarts starts[2];
  plan_conditions(w, w.stepat, starts[0]);
  plan_conditions(half_w, half_w.stepat, starts[1]);
  const int nc = w.nc;
  // The long half-step conditions first, so that they do not end the pass alone.
  return run_tasks(threads, 2 * nc, [&](int i) {
    const int run = i < nc ? 1 : 0;
    const State& on = run ? half_w : w;
    integrate_condition(on, on.p, run ? half : calc, on.stepat, starts[run], i % nc + 1);
  });
}

}  // namespace

IntegrationCheck check_integration(State& s, double ss) {
  IntegrationCheck check;
  // One integration at dt; the one at dt/2 takes twice as many steps.
  const long long steps = integration_steps(s);
  const progress::Job job(msg::kProgressCheck, 3 * steps);
  QuietTrap quiet;
  try {
    Borrowed borrowed(s);
    State w(s);
    for (int j = 1; j <= w.n; ++j) w.p[j] = w.pcur[j];
    // At dt/2: twice the steps everywhere, so step 2l is the time of step l.
    State half_w(w);
    for (int k = 1; k <= half_w.nc; ++k) {
      const long double h = half_w.dt[k];
      half_w.dt[k] = h / 2;
      half_w.nn[k] = 2 * half_w.nn[k];
    }
    half_w.nn[0] = 2 * half_w.nn[0];
    for (std::size_t K = 0; K < half_w.stepat.size(); ++K) half_w.stepat[K] = 2 * half_w.stepat[K];

    Workspace start;
    prepare_workspace(w, w.p, start);
    for (int k = 1; k <= w.nc; ++k) {
      load_condition(w, start, k);
      for (int a = 1; a <= w.m; ++a) check.initial_x[k][a] = start.x[a];
    }
    Table half;
    allocate_calc(w, check.calc);
    allocate_calc(w, half);
    // The two integrations are independent: with enough work their
    // conditions run as tasks of one pass; when one of them traps, both run
    // again in order, so that the check ends as the serial one does.
    const int threads = pass_threads(s, PassWork::kGillSteps, 2 * w.nc, 3 * steps);
    const bool both = threads > 1 && both_in_parallel(threads, w, half_w, check.calc, half);
    if (!both) {
      allocate_calc(w, check.calc);
      allocate_calc(w, half);
      rkg(w, check.calc, w.stepat);
    }
    // At dt: the calculated values and residuals of the final parameters.
    w.sens.assign(1, Row(w.tn + 1, 0.0));
    sum(w, borrowed.obs(), w.sens, check.calc, borrowed.wt());
    check.residual = std::move(w.sens[0]);
    check.base_made = true;
    if (!both) rkg(half_w, half, half_w.stepat);

    // The largest weighted change; one that is not a number stays the largest.
    double largest = 0;
    int where = 0;
    for (int i = 1; i <= w.nx; ++i) {
      const Row& c1 = check.calc[w.obx[i]];
      const Row& c2 = half[w.obx[i]];
      const Row& wt = borrowed.wt()[i];
      int K = 1;
      for (int k = 1; k <= w.nc; ++k) {
        for (int l = 0; l < w.pnt[k]; ++l, ++K) {
          const long double a = c1[K], b = c2[K], g = wt[K];
          const double change = std::fabs((a - b) * g);
          if (std::isnan(largest)) continue;
          if (std::isnan(change) || change > largest || where == 0) {
            largest = change;
            where = k;
          }
        }
      }
    }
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
  } catch (const MathError&) {
  } catch (const std::bad_alloc&) {
  }
  return check;
}

}  // namespace vornak
