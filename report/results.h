// Results for scripts: one JSON object per line (JSON Lines) for every
// estimation that reaches its final report, appended to the file named on
// the command line; and the integration check's warning on standard error.
#ifndef VORNAK_REPORT_RESULTS_H_
#define VORNAK_REPORT_RESULTS_H_

#include <string>

#include "core/state.h"

namespace vornak {

// Which program this is; main fills it from the build.
struct ProgramInfo {
  const char* program;  // "vornak_binding"
  const char* version;  // "2.5"
  const char* model;    // "binding"
  int m;                // the model's number of equations
  int n;                // the model's number of parameters
};

// Opens `path` for appending records (created when missing).  Returns an
// empty string, or the reason it cannot be opened.
std::string open_results(const std::string& path, const ProgramInfo& info);

// What the record needs from the start of an estimation run, before the
// loop changes pcur and damp in place.
struct FitStart {
  double initial_p[21] = {};  // p[1..n] as typed
  double damp = 0;            // damping factor as typed (Damping Gauss-Newton)
};
FitStart fit_start(const State& s);

// The ends of an estimation run, as the records name them.
enum class FitEnd { kConverged, kNoSmallerSs, kLambdaLimit, kLambdaNoGrowth, kLoopMaximum };
const char* end_word(FitEnd end);

// The unscaled covariance (J^T J)^-1 of the parameters taken, in parameter
// order, c[q][k] for q, k = 1..n: from r, the triangular factor in pivot
// order as gram_schmidt left it, with V = R^-1 formed as error() forms it,
// C(i, k) = sum over j >= max(i, k) of V(i, j) V(k, j) in pivot positions.
// The diagonal is s.cov's, the one the report uses.  Rows and columns of
// the parameters not taken are NaN.
void unscaled_covariance(const State& s, int rank, const double (*r)[21], double (*c)[21]);

// At the end of an estimation run, just before the final report: runs the
// integration check, writes its warning on standard error when the
// computing interval is not fine enough, and appends the record when a
// results file is open.  loop, rank and ss are those the report gets; r is
// the triangular factor of the last factorisation as gram_schmidt left it
// (before error converted it), from which the correlation is formed.  `s`
// is left as it was.
void fit_ended(State& s, const FitStart& start, FitEnd end, int loop, int rank, double ss,
               const double (*r)[21]);

}  // namespace vornak

#endif  // VORNAK_REPORT_RESULTS_H_
