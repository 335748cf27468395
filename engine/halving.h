// The model integrated with its computing intervals halved: whether the
// interval is fine enough at given parameters, and the search, by halving,
// for an interval that is fine enough or finite.
//
// An integration at level j is the problem's integration with every
// condition's computing interval divided by 2^j and its steps multiplied by
// 2^j, each data point sampled after 2^j times its step, which is the same
// time (engine/schedule.h: halved_plan).  Level 0 is the problem's own
// integration.
#ifndef VORNAK_ENGINE_HALVING_H_
#define VORNAK_ENGINE_HALVING_H_

#include <functional>
#include <string>
#include <vector>

#include "core/problem.h"
#include "engine/rkg.h"

namespace vornak {

// The weighted change between two levels counts as fine enough below this
// fraction of the RMS weighted residual.
inline constexpr double kFineEnough = 0.1;
// The search halves at most this often, and never into an integration of
// more than this many Gill steps.
inline constexpr int kMaxHalvings = 16;
inline constexpr long long kMaxHalvedSteps = 1LL << 25;

// The largest weighted change max |a - b| * weight over every observed
// column and data point (one that is not a number stays the largest), and
// the condition where it is (0 when there are no points).
double largest_change(const Problem& pb, const Table& a, const Table& b, int& where);

// The first condition with a calculated value at a data point (rows 1..m)
// that is not finite, and that point's time; 0 when every value is finite.
int first_non_finite(const Problem& pb, const Table& calc, double* time = nullptr);

// The integration at level 0 compared with the one at level 1, at p[0..n],
// without a refit.  ss_ref is the sum of squares the change is measured
// against (the RMS weighted residual sqrt(ss_ref / tn)); NaN: the ss at
// level 0.  observed: the observed columns at level 0 as a fit's ybase
// holds them (rows 1..nx), when they are known; then only level 1 is
// integrated.
struct StepCompare {
  bool made = false;   // both integrations ran (no mathematical error)
  double ss = 0;       // at level 0
  double ss_half = 0;  // at level 1
  double max_change = 0;
  double relative = 0;  // max_change / sqrt(ss_ref / tn); 0 when nothing changed
  int condition = 0;    // of the largest change
};
StepCompare compare_halved(const Problem& pb, const double* p, double ss_ref,
                           const Table* observed = nullptr);

// Whether a comparison is fine: both runs finite, their ss within tol of
// `pl`, and relative below kFineEnough.
bool fine_enough(const StepCompare& c, double pl, double tol);

// The one halving search: calls look(j, calc) with the calculated values
// (rows 1..m, nullptr after a mathematical error) at p of level j = 1, 2,
// ... until look returns true, and returns that j; -1 when no level within
// kMaxHalvings and kMaxHalvedSteps does.
int halve_until(const Problem& pb, const double* p,
                const std::function<bool(int j, const Table* calc)>& look);

// The fewest halvings j >= 1 after which the interval is fine enough at p:
// levels j and j + 1 give ss within tol of each other and a relative change
// below kFineEnough; -1 for none.
int halvings_fine(const Problem& pb, const double* p, double tol);

// The fewest halvings j >= 1 after which condition k's calculated values
// at p are finite at every data point; -1 for none.
int halvings_finite(const Problem& pb, const double* p, int k);

// The computing interval after `halvings` halvings, as a text: of
// condition k, or of every condition (k = 0) when they share one; else as
// a fraction of each.
std::string finer_interval(const Problem& pb, int halvings, int k = 0);

}  // namespace vornak

#endif  // VORNAK_ENGINE_HALVING_H_
