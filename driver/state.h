// The dialog's state: the problem it fills, the settings and policy of its
// fits, the tables of its last fit, and what it keeps between menu choices.
//
// One State lives for the whole process.  A fit reads the problem, the
// settings and the policy, and writes the tables, through a FitContext
// (core/problem.h); the profiles and the record's extra passes run fits
// with tables of their own.
#ifndef VORNAK_DRIVER_STATE_H_
#define VORNAK_DRIVER_STATE_H_

#include "core/problem.h"

namespace vornak {

struct State : Problem, FitSettings, ExecPolicy, FitTables {
  // What the last estimation run left for the report again.
  int loop = 0;              // printed loops + 1
  int rank = 0;              // rank of the last factorisation
  double ss = 0;             // sum of squares of the last trial
  bool have_results = false; // a run has reached its first least-squares solve
  bool run_stopped = false;  // the last run ended without its final report
  // A side of the profiles, or their band, ran out of memory: End exits 1.
  bool profiles_short = false;

  // The dialog's fit: its problem, settings, policy and tables.
  FitContext context() { return {*this, *this, *this, *this}; }
  operator FitContext() { return context(); }  // NOLINT: a State is a fit's whole context
};

inline int free_count(const State& s) { return free_count(s, s); }
inline int free_list(const State& s, int* free) { return free_list(s, s, free); }

// Table set-ups.  Each sizes the tables at the current counts.
void alloc_observed(State& s);   // obs and wt rows 0..nx of nt+1
void alloc_design(State& s);     // tn (count_residuals), sens_keep (Marquardt), sens, ybase
void alloc_sampling(State& s);   // stepat of nt+2, calc rows 1..m of nt+2
void enter_marquardt(State& s);  // sens rows of tn+n+1 and sens_keep rows of tn+1
void leave_marquardt(State& s);  // releases sens_keep

}  // namespace vornak

#endif  // VORNAK_DRIVER_STATE_H_
