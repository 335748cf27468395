// Integrations at halved computing intervals, and the one halving search.
#include "engine/halving.h"

#include <cmath>

#include "console/ask.h"
#include "core/messages.h"
#include "engine/sum.h"
#include "models/guarded.h"

namespace vornak {

namespace {

// rows 1..m of nt + 2, zero-filled.
void size_calc(const Problem& pb, Table& calc) {
  calc.assign(kTableRows, Row());
  for (int a = 1; a <= pb.m; ++a) calc[a].assign(pb.nt + 2, 0.0);
}

// The trajectories of plans[0..count) at p into calc[0..count), on this
// thread: their conditions in lockstep, as the fit's passes run them, and
// in order when that traps.  False after a mathematical error.
bool integrate_levels(const Problem& pb, const double* p, const IntegrationPlan* plans, int count,
                      Table* calc) {
  // Room for two runs, so count may be 1 or 2.
  Trajectory runs[2];
  for (int i = 0; i < count; ++i) {
    size_calc(pb, calc[i]);
    runs[i] = {&plans[i], p, &calc[i]};
  }
  // The conditions of both levels count together, so two levels of three conditions offer six to
  // the lockstep.
  const int width = lockstep_width(count * pb.nc, 1, 0);
  if (width > 1 && integrate_pass(runs, count, 1, width)) return true;
  try {
    for (int i = 0; i < count; ++i) {
      // Zeroes the table again, so nothing a failed lockstep pass wrote remains under the serial
      // run. Only a MathError becomes false here; a failed allocation passes through to the
      // caller.
      size_calc(pb, calc[i]);
      integrate_serial(plans[i], p, calc[i]);
    }
  } catch (const MathError&) {
    return false;
  }
  return true;
}

// The calculated values at p of level j; false after a mathematical error.
bool integrate_level(const Problem& pb, const double* p, int j, Table& calc) {
  IntegrationPlan plan;
  Schedule schedule;
  halved_plan(pb, j, plan, schedule);
  return integrate_levels(pb, p, &plan, 1, &calc);
}

double ss_of(const Problem& pb, const Table& calc) {
  // The residuals land in a scratch row that is dropped; only the sum is kept.
  Table residuals(1, Row(pb.tn + 1, 0.0));
  return sum(pb, pb.obs, residuals, calc, pb.wt);
}

}  // namespace

double largest_change(const Problem& pb, const Table& a, const Table& b, int& where) {
  double largest = 0;
  where = 0;
  for (int i = 1; i <= pb.nx; ++i) {
    const Row& c1 = a[pb.obx[i]];
    const Row& c2 = b[pb.obx[i]];
    const Row& wt = pb.wt[i];
    // K runs on across the conditions: with 3 and 2 points, condition 1 has K = 1..3 and condition
    // 2 has K = 4..5.
    int K = 1;
    for (int k = 1; k <= pb.nc; ++k) {
      for (int l = 0; l < pb.pnt[k]; ++l, ++K) {
        const long double x = c1[K], y = c2[K], g = wt[K];
        const double change = std::fabs((x - y) * g);
        if (std::isnan(largest)) continue;
        // A NaN compares false with everything, so it needs its own test to get in, and the line
        // above then keeps it. The test on where takes the first point even at change 0, so where
        // is 0 only without points.
        if (std::isnan(change) || change > largest || where == 0) {
          largest = change;
          where = k;
        }
      }
    }
  }
  return largest;
}

int first_non_finite(const Problem& pb, const Table& calc, double* time) {
  int K = 1;
  for (int k = 1; k <= pb.nc; ++k) {
    for (int l = 0; l < pb.pnt[k]; ++l, ++K) {
      for (int a = 1; a <= pb.m; ++a) {
        // A row too short to hold K is passed over, not reported.
        if (calc[a].size() <= static_cast<std::size_t>(K) || std::isfinite(calc[a][K])) continue;
        if (time != nullptr) *time = pb.obs[0][K];
        return k;
      }
    }
  }
  return 0;
}

StepCompare compare_halved(const Problem& pb, const double* p, double ss_ref,
                           const Table* observed) {
  StepCompare c;
  QuietTrap quiet;
  // Level 1 and, unless its observed columns are known, level 0: one pass.
  IntegrationPlan plans[2];
  Schedule schedules[2];
  // Level 1 comes first, so that a count of 1 integrates it alone when the level 0 columns are
  // known.
  halved_plan(pb, 1, plans[0], schedules[0]);
  halved_plan(pb, 0, plans[1], schedules[1]);
  Table calc[2];
  Table& half = calc[0];
  Table& base = calc[1];
  if (!integrate_levels(pb, p, plans, observed != nullptr ? 1 : 2, calc)) return c;
  if (observed != nullptr) {
    base.assign(kTableRows, Row());
    // Row i of the observed columns goes back to its model row obx[i], where largest_change looks
    // for it; the other rows stay empty.
    for (int i = 1; i <= pb.nx; ++i) base[pb.obx[i]] = (*observed)[i];
  }
  c.ss = ss_of(pb, base);
  c.ss_half = ss_of(pb, half);
  c.max_change = largest_change(pb, base, half, c.condition);
  // Without a change relative stays 0, which avoids 0/0 when the ss is 0 too; a NaN change does
  // enter. With ss 400 over 100 points the RMS is 2, and a change of 0.1 gives 0.05.
  if (c.max_change != 0) {
    const long double total = std::isnan(ss_ref) ? c.ss : ss_ref, count = pb.tn;
    const long double rms = std::sqrt(static_cast<double>(total / count));
    const long double change = c.max_change;
    c.relative = static_cast<double>(change / rms);
  }
  c.made = true;
  return c;
}

bool fine_enough(const StepCompare& c, double pl, double tol) {
  if (!c.made || !std::isfinite(c.ss) || !std::isfinite(c.ss_half)) return false;
  const long double apart = std::fabs(static_cast<long double>(c.ss_half) - pl);
  // A NaN on either side makes its comparison false, hence not fine.
  return apart <= tol && static_cast<long double>(c.relative) < kFineEnough;
}

int halve_until(const Problem& pb, const double* p,
                const std::function<bool(int j, const Table* calc)>& look) {
  QuietTrap quiet;
  const long long steps = integration_steps(pb);
  Table calc;
  for (int j = 1; j <= kMaxHalvings; ++j) {
    // Tests steps * 2^j against the limit without a product that could overflow. With 5000000
    // steps, level 2 passes (limit 8388608) and level 3 ends the search (limit 4194304).
    if (steps > (kMaxHalvedSteps >> j)) return -1;
    const bool made = integrate_level(pb, p, j, calc);
    if (look(j, made ? &calc : nullptr)) return j;
  }
  return -1;
}

int halvings_fine(const Problem& pb, const double* p, double tol) {
  // Level j is fine when it and level j + 1 agree: the answer is one level
  // behind the integration that shows it.
  Table before;
  double ss_before = NAN;
  bool have_before = false;
  const int shown = halve_until(pb, p, [&](int j, const Table* calc) {
    bool fine = false;
    double ss = NAN;
    if (calc != nullptr) ss = ss_of(pb, *calc);
    if (have_before && calc != nullptr && j >= 2 && std::isfinite(ss) && std::isfinite(ss_before)) {
      int where = 0;
      const long double change = largest_change(pb, before, *calc, where);
      const long double rms = std::sqrt(static_cast<double>(static_cast<long double>(ss_before) /
                                                            static_cast<long double>(pb.tn)));
      // No change counts as 0 even at an RMS of 0; a real change over an RMS of 0 is infinite and
      // not fine.
      const long double relative = change == 0 ? 0 : change / rms;
      const long double apart = std::fabs(static_cast<long double>(ss) - ss_before);
      fine = apart <= tol && relative < kFineEnough;
    }
    // A level that failed breaks the chain: the next one has nothing to compare with, so only two
    // successive integrated levels can agree.
    have_before = calc != nullptr;
    if (have_before) {
      before = *calc;
      ss_before = ss;
    }
    return fine;
  });
  // If levels 3 and 4 agree, the search stops at 4 and the answer is 3.
  return shown < 0 ? -1 : shown - 1;
}

int halvings_finite(const Problem& pb, const double* p, int k) {
  return halve_until(pb, p, [&](int, const Table* calc) {
    // A mathematical error in any condition rejects the whole level, not just one in condition k.
    if (calc == nullptr) return false;
    int K = 1;
    // Skips the points of the earlier conditions: with 4 and 3 of them, condition 3 starts at K =
    // 8.
    for (int c = 1; c < k; ++c) K += pb.pnt[c];
    for (int l = 0; l < pb.pnt[k]; ++l, ++K)
      for (int a = 1; a <= pb.m; ++a)
        if (!std::isfinite((*calc)[a][K])) return false;
    return true;
  });
}

std::string finer_interval(const Problem& pb, int halvings, int k) {
  // Needs halvings of 0 or more; the -1 of a search without result must not get here.
  const long long factor = 1LL << halvings;
  bool shared = true;
  for (int c = 2; c <= pb.nc; ++c) shared = shared && pb.dt[c] == pb.dt[1];
  if (k == 0 && !shared) return format(msg::kFinerIntervals, factor);
  // An interval of 0.1 after 3 halvings is given as 0.0125, with the factor 8.
  const long double h = pb.dt[k == 0 ? 1 : k];
  return format(msg::kFinerInterval, static_cast<double>(h / factor), factor);
}

}  // namespace vornak
