// The final results report.
#ifndef VORNAK_REPORT_FINALOUT_H_
#define VORNAK_REPORT_FINALOUT_H_

#include "console/input.h"
#include "core/problem.h"
#include "engine/statistics.h"

namespace vornak {

// Writes subject and method, iteration count, AIC = tn*ln(ss) + 2*rank, the
// rank, every parameter with its standard deviation sqrt(cov[i][i]*ss/(tn-n)),
// the sum of squares and the table of calculated against observed values.
// mode 1: on the console, the table on request; otherwise the user chooses
// the console or a file (which always gets the table).
void finalout(const Problem& pb, const FitSettings& set, Input& in, int loop, int rank, const int* perm, double ss,
              const double* pcur, const ThetaMatrix& cov, const Table& obs, const Table& calc,
              int mode);

}  // namespace vornak

#endif  // VORNAK_REPORT_FINALOUT_H_
