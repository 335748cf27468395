// Progress printout of one accepted iteration.
#ifndef VORNAK_REPORT_CYCLEPRINT_H_
#define VORNAK_REPORT_CYCLEPRINT_H_

#include <cstdio>

namespace vornak {

// Prints "Loop %d" with its remark (status 2: non smaller ss, 3: too large
// lambda), p[1..n] and ss to `out`, and copies pcur[1..n] into pold[1..n].
void cycleprint(int n, double* pold, const double* pcur, double ss, int loop, int status,
                std::FILE* out = stdout);

}  // namespace vornak

#endif  // VORNAK_REPORT_CYCLEPRINT_H_
