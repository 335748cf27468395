// The profiles of the dialog's fit (--profile), wired: the walks
// (engine/profile.h), the progress line, the table and the record's key
// (report/profiles.h).
#ifndef VORNAK_DRIVER_PROFILE_H_
#define VORNAK_DRIVER_PROFILE_H_

#include "driver/state.h"
#include "driver/options.h"
#include "engine/profile.h"
#include "report/profiles.h"
#include "report/results.h"

namespace vornak {

// Profiles the parameters that --profile asks for, after the fit's report:
// s as the fit left it (pcur, cov, rank, perm), loop and ss as the report
// got them.  Each side of each parameter is a chain of quiet refits of s's
// problem on tables of its own, the chains run as independent tasks; s is
// not changed.  Ends
// with the table on standard error (and the warning of a better optimum).
// Run it inside an outputs::Unit that lasts until the record is written: a
// stop signal then ends every walk at its next check, marked interrupted,
// and the record keeps what was done.  Sides that ran out of memory end
// no_memory, said in one line after the table.
// Which parameters: those --profile asks for, or those of `which`; start:
// the fit's start values (the scale of a parameter outside the rank whose
// fitted value is 0), or none; unbounded: the fit's marks of log-scale
// parameters that ran off the normal doubles (profiled as outside the
// rank), or none.
ProfileSet profile_fit(const State& s, int loop, int rank, double ss,
                       const FitOptions& which = fit_options(), const double* start = nullptr,
                       const int* unbounded = nullptr);

// The band of the profiles for the record, when there is a results file:
// the curves at p (the fit's) and at the points of `set` that it keeps.
// Out of memory: none (the record's band is null), said in a warning, and
// s.profiles_short set, as when a side ran out of memory.
ProfileBand profile_band_of(State& s, const ProfileSet& set, const double* p);

}  // namespace vornak

#endif  // VORNAK_DRIVER_PROFILE_H_
