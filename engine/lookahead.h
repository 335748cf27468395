// The look-ahead: the sensitivity integrations of the next pass, run beside
// a trial's integration while threads would idle.
//
// After an accepted trial the estimation takes sensitivities at the trial's
// parameters.  Where the conditions of the trial's integration and of that
// pass fit into one wave of the threads, integrate_ahead runs them together
// and keeps the columns (in the fit's col_calc, the pass's column tables); the
// sensitivity pass at exactly those parameters then only forms its rows.
// Results never depend on it, only the time does.
#ifndef VORNAK_ENGINE_LOOKAHEAD_H_
#define VORNAK_ENGINE_LOOKAHEAD_H_

#include <vector>

#include "core/problem.h"
#include "engine/jacobian.h"
#include "engine/rkg.h"

namespace vornak {

struct LookAhead {
  bool ready = false;  // the fit's col_calc holds columns of a pass at p
  int columns = 0;     // those of the first `columns` free parameters
  ThetaScratch<double> p;   // the parameters they were integrated at (p[0..n])
  // The tables over the parameters of the passes, kept from pass to pass.
  Columns cols;
  ThetaScratch<Trajectory> group;  // the integration and the columns beside it
};

// rkg(f, calc, stepat), and beside it, when the conditions of the
// integration and of a sensitivity pass at pbase = p fit into one wave of
// the threads, that pass's n perturbed integrations; when the integration
// is one trajectory on one thread, the first two free columns' in
// lockstep with it.  A failed task discards the look-ahead and the integration runs
// as rkg.
void integrate_ahead(const FitContext& f, LookAhead& ahead, Table& calc, const std::vector<long long>& stepat);

// The Gill steps that integrate_ahead integrates for the fit as it stands: one
// integration, and with the look-ahead the columns it takes too.  The size
// of its progress job.
long long ahead_steps(const FitContext& f);

// jacobian(f, stepat, calc, ybase, pbase, sens, sens_keep, wt), from the
// look-ahead when it was run at exactly these p and pbase (the columns it
// did not take integrated as a pass of their own).  Either way the
// look-ahead is used up.
void jacobian_ahead(const FitContext& f, LookAhead& ahead, const std::vector<long long>& stepat, Table& calc,
                    Table& ybase, const double* pbase, Table& sens, Table& sens_keep,
                    const Table& wt);

}  // namespace vornak

#endif  // VORNAK_ENGINE_LOOKAHEAD_H_
