// The profiles of a fit, for a person and for scripts: the table on
// standard error and the record's key "profiles".
#ifndef VORNAK_REPORT_PROFILES_H_
#define VORNAK_REPORT_PROFILES_H_

#include <cstdio>

#include "engine/fit_end.h"
#include "engine/profile.h"
#include "report/record.h"

namespace vornak {

// The table of the profiles of n parameters on err: lines of the profiles'
// own, not warnings; then the warning of a better optimum, when a walk
// found one, which is.
void print_profile_table(std::FILE* err, int n, const ProfileSet& set);

// The record's key "profiles" for these profiles (null for none: the fit's
// report did not end); p[1..n], end, loop and ss are the fit's.  set must
// outlive the record's write.
RecordSection profiles_section(int n, const double* p, const ProfileSet* set, FitEnd end,
                               int loop, double ss);

}  // namespace vornak

#endif  // VORNAK_REPORT_PROFILES_H_
