// Table set-ups of the dialog's state.
#include "driver/state.h"

namespace vornak {

// Sizes the dialog's tables from the counts in State, so those counts must be set before a call;
// `assign` also resets earlier contents to zero.
void alloc_observed(State& s) {
  for (int i = 0; i <= s.nx; ++i) {
    s.obs[i].assign(s.nt + 1, 0.0);
    s.wt[i].assign(s.nt + 1, 0.0);
  }
}

void alloc_design(State& s) {
  size_parameter_tables(s.n, s);
  // Has to precede the row sizing below, which uses the tn it sets.
  count_residuals(s);
  if (s.lsm == 2) {
    for (int r = 0; r <= s.n; ++r) s.sens_keep[r].assign(s.tn + 1, 0.0);
    s.wg2 = s.tn + s.n + 1;
  } else {
    s.wg2 = s.tn + 1;
  }
  for (int r = 0; r <= s.n; ++r) s.sens[r].assign(s.wg2, 0.0);
  for (int i = 1; i <= s.nx; ++i) s.ybase[i].assign(s.nt + 1, 0.0);
}

void alloc_sampling(State& s) {
  s.stepat.assign(s.nt + 2, 0);
  for (int a = 1; a <= s.m; ++a) s.calc[a].assign(s.nt + 2, 0.0);
}

void enter_marquardt(State& s) {
  // Swapping with an empty Row releases the old storage before the new rows are allocated.
  for (int r = 0; r <= s.n; ++r) Row().swap(s.sens[r]);
  for (int r = 0; r <= s.n; ++r) s.sens_keep[r].assign(s.tn + 1, 0.0);
  for (int r = 0; r <= s.n; ++r) s.sens[r].assign(s.tn + s.n + 1, 0.0);
}

void leave_marquardt(State& s) {
  for (int r = 0; r <= s.n; ++r) Row().swap(s.sens_keep[r]);
}

}  // namespace vornak
