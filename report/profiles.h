// The profiles of a fit, for a person and for scripts: the table on
// standard error and the record's key "profiles".
#ifndef VORNAK_REPORT_PROFILES_H_
#define VORNAK_REPORT_PROFILES_H_

#include <cstdio>
#include <vector>

#include "core/problem.h"
#include "engine/curves.h"
#include "engine/fit_end.h"
#include "engine/profile.h"
#include "report/record.h"

namespace vornak {

// The confidence band from the profiles: at every time of the record's
// curves, the lowest and the highest value of each x over the model's
// curves at the fit and at every profile point the band keeps, those with
// PL - ss_min <= delta that converged, walked or locating a crossing, of a
// side that did not end at the step.  An inner approximation of the band
// of all p with PL - ss_min <= delta.
struct ProfileBand {
  bool made = false;            // false: the fit's own curves were not made or not finite
  int points = 0;               // profile points whose curves are in the envelope
  int not_finite = 0;           // points kept whose curves were not finite (or trapped): left out
  std::vector<int> parameters;  // the profiled parameters, in order
  std::vector<Curve> lower, upper;  // as the record's curves, x the envelope's ends
};

// The band of the profiles of the fit at p_fit[1..n]: one integration per
// point kept, on up to pol.threads threads, combined in the points' order;
// throws std::bad_alloc when out of memory.
ProfileBand profile_band(const Problem& pb, const ExecPolicy& pol, const ProfileSet& set,
                         const double* p_fit);

// The table of the profiles of n parameters on err: lines of the profiles'
// own, not warnings; then the warning of a better optimum, when a walk
// found one, which is.
void print_profile_table(std::FILE* err, int n, const ProfileSet& set);

// The record's key "profiles" for these profiles (null for none: the fit's
// report did not end); p[1..n], end, loop and ss are the fit's; band, the
// profiles' band (none: null).  set and band must outlive the record's write.
RecordSection profiles_section(int n, const double* p, const ProfileSet* set, FitEnd end,
                               int loop, double ss, const ProfileBand* band = nullptr);

}  // namespace vornak

#endif  // VORNAK_REPORT_PROFILES_H_
