// One fit: Damping Gauss-Newton (lsm 1) or Marquardt (lsm 2) of a problem
// from start values, with its settings and execution policy.
//
// The fit reads the problem, the settings and the policy and nothing else;
// it writes only its tables.  What it has to say (each accepted loop, its
// end messages, its passes for a progress line) goes to an observer, which
// can also stop it and says whether a trap is reported.  A mathematical
// error throws MathError and a failed allocation std::bad_alloc, with the
// tables as the loop left them; fit_caught turns both into ends of the
// summary.
#ifndef VORNAK_ENGINE_FIT_H_
#define VORNAK_ENGINE_FIT_H_

#include <vector>

#include "core/problem.h"
#include "engine/fit_end.h"

namespace vornak {

// What a fit tells its caller while it runs.  Every hook does nothing by
// default: a quiet fit.
class FitObserver {
 public:
  virtual ~FitObserver() = default;
  // A pass of integrations of `steps` Gill steps begins, and ends.
  virtual void pass_begins(const char* what, long long steps) {
    (void)what;
    (void)steps;
  }
  virtual void pass_ends() {}
  // The sum of squares of every integration, the rank of every factorisation.
  virtual void integrated(double ss) { (void)ss; }
  virtual void factorised(int rank) { (void)rank; }
  // The sum of squares at the start values, before the first loop.
  virtual void started(double ss) { (void)ss; }
  // An accepted loop: p[1..n] at its start (pold) and at its end (pcur), its
  // ss, its number and its remark (1 none, 2 non smaller ss, 3 too large
  // lambda).  False stops the fit there, with the end kStopped.
  virtual bool accepted(int n, const double* pold, const double* pcur, double ss, int loop,
                        int status) {
    (void)n, (void)pold, (void)pcur, (void)ss, (void)loop, (void)status;
    return true;
  }
  // Asked after every pass of integrations within a loop: true stops the
  // fit there, with the end kStopped and p as the loop left them.
  virtual bool halted() { return false; }
  // Damping Gauss-Newton moved its base within loop `loop`.
  virtual void base_moved(int loop) { (void)loop; }
  // The fit's messages as it ends, in order.
  virtual void message(const char* text) { (void)text; }
  // True: a mathematical error in the fit has its report printed (the
  // dialog's fit); false: it only throws, as under a QuietTrap.
  virtual bool reports_trap() const { return false; }
};

// What a fit leaves, as plain data.
struct FitSummary {
  FitEnd end = FitEnd::kConverged;
  int loop = 0;                       // the report's iteration count: accepted loops + 1
  double ss = 0;                      // the weighted sum of squares at p
  bool ss_finite = true;
  int rank = 0;                       // of the last factorisation
  // The tables over the parameters, of [0..n] at least (cov and r of 0..n
  // by 0..n), with room for the dialog's parameters from the start.
  std::vector<int> perm = std::vector<int>(kPSlots);  // its pivot order; perm[1..rank] determined
  ThetaVector p = ThetaVector(kPSlots);               // the parameters at the end
  ThetaMatrix r = ThetaMatrix(kMaxParameters);        // that factorisation's R as gram_schmidt left it
                                      // (of ln p for a parameter on the log scale)
  ThetaMatrix cov = ThetaMatrix(kMaxParameters);  // R converted by error(): unscaled variances on the
                                      // diagonal, those of p on every scale
  ThetaFlags log_scale;               // the parameters fitted as ln p
  ThetaVector factor_p = ThetaVector(kPSlots);  // the parameters whose sensitivities that
                                      // factorisation took: p itself for a converged fit, the
                                      // base of the last step for a fit that ends at a loop's limit
  std::vector<int> unbounded = std::vector<int>(kPSlots);  // a free parameter on the log scale
                                      // that ends outside the normal doubles, exp(ln p) below
                                      // DBL_MIN (-1: the data bound it from below no more) or
                                      // infinite (+1: from above); 0 for every other
  double lambda = 0;                  // lambda of its damping rows; NaN: none
  ThetaVector initial_p = ThetaVector(kPSlots);  // the start values
  double damp = 0;                    // the damping factor as set
};

// A fit from start[0..n] on the tables w, which size_fit_tables has sized
// (the dialog's tables, which it keeps for its report).  Leaves pcur, cov,
// perm and calc in w as the summary has them.
FitSummary fit(const Problem& pb, const FitSettings& set, const ExecPolicy& pol,
               const double* start, FitTables& w, FitObserver& observer);

// The same on tables of its own.
FitSummary fit(const Problem& pb, const FitSettings& set, const ExecPolicy& pol,
               const double* start, FitObserver& observer);

// fit on w, where a mathematical error ends as kTrap and a failed
// allocation as kNoMemory, the summary's p then as the loop left them.
FitSummary fit_caught(const Problem& pb, const FitSettings& set, const ExecPolicy& pol,
                      const double* start, FitTables& w, FitObserver& observer);

}  // namespace vornak

#endif  // VORNAK_ENGINE_FIT_H_
