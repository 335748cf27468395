// The profiles of a fit (--profile): the walks, their chains on the
// threads, and the table on standard error.
#ifndef VORNAK_DRIVER_PROFILE_H_
#define VORNAK_DRIVER_PROFILE_H_

#include "core/state.h"
#include "driver/options.h"
#include "engine/profile.h"
#include "report/results.h"

namespace vornak {

// Profiles the parameters that --profile asks for, after the fit's report:
// s as the fit left it (pcur, cov, rank, perm), loop and ss as the report
// got them.  Each side of each parameter is a chain of quiet refits on a
// copy of s, the chains run as independent tasks; s is not changed.  Ends
// with the table on standard error (and the warning of a better optimum).
// Run it inside an outputs::Unit that lasts until the record is written: a
// stop signal then ends every walk at its next point, marked interrupted,
// and the record keeps what was done.
// Which parameters: those --profile asks for, or those of `which`.
ProfileSet profile_fit(const State& s, int loop, int rank, double ss,
                       const FitOptions& which = fit_options());

// The record's key "profiles" for these profiles (null for none: the fit's
// report did not end); end, loop and ss are the fit's.  s and set must
// outlive the record's write.
RecordSection profiles_section(const State& s, const ProfileSet* set, FitEnd end, int loop,
                               double ss);

}  // namespace vornak

#endif  // VORNAK_DRIVER_PROFILE_H_
