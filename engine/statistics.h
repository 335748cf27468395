// The statistics of a fit: the report's AIC and s.d., the unscaled
// covariance of a factor, the undamped covariance of a run that did not
// converge, and the record's correlation and confidence intervals.
#ifndef VORNAK_ENGINE_STATISTICS_H_
#define VORNAK_ENGINE_STATISTICS_H_

#include <vector>

#include "core/problem.h"
#include "engine/fit.h"

namespace vornak {

// The report's AIC = tn ln(ss) + 2 rank and the standard deviation of p[q],
// sqrt(cov[q][q] ss / (tn - free)), formed as the report prints them.
// Guarded, the logarithm and the square root go through the math-error
// trap, as in the report; unguarded (the results record) ln 0 is -inf and
// the root of a negative number NaN.
double report_aic(const Problem& pb, double ss, int rank, bool guarded);
double report_sd(const Problem& pb, const FitSettings& set, const ThetaMatrix& cov, int q,
                 double ss, bool guarded);

// The s.d. of p[q] that the record's intervals use, from the unscaled
// variance c[q][q]: report_sd unguarded, or sqrt(c[q][q]) when the s.d. of
// the measurements are known (set.sigma_known), whatever tn - free is.
double interval_sd(const Problem& pb, const FitSettings& set, const ThetaMatrix& c, int q,
                   double ss);

// The unscaled covariance of a factor r (as gram_schmidt left it) with its
// own pivot order perm[1..rank]: (J^T J)^-1 of the parameters taken, in
// parameter order, c[q][k] for q, k = 1..n, with V = R^-1 formed as error()
// forms it, C(i, k) = sum over j >= max(i, k) of V(i, j) V(k, j) in pivot
// positions.  NaN outside the parameters taken; c is of r's size.
void factor_covariance(int rank, const int* perm, const ThetaMatrix& r, ThetaMatrix& c);

// factor_covariance of the fit's last factor with its pivot order, the
// diagonal that of its cov, the one the report uses; for the parameters
// that the fit took on the log scale, turned from ln p into p: C(q,k) times
// p_q for each of q, k on that scale, p that of the factor (factor_p).
void unscaled_covariance(const FitSummary& fit, ThetaMatrix& c);

// The covariance of a run that did not converge: the sensitivities at
// pcur[1..n] (the other slots of p as given), factorised without damping
// rows, on tables of its own; for parameters on the log scale, taken on
// ln p and turned into that of p.
struct Undamped {
  bool made = false;          // the pass and the factorisation ran
  int rank = 0;               // rank of that factorisation
  std::vector<int> perm;      // its pivot order, [0..n]
  ThetaMatrix c;              // (J^T J)^-1 of the parameters taken, NaN elsewhere
  const char* note = nullptr; // why not made, or why parameters are missing
};
Undamped undamped_covariance(const Problem& pb, const FitSettings& set, const ExecPolicy& pol,
                             const double* p, const double* pcur);

// Under weight type 3 the data file gives every value's s.d. as its
// divisor, so the weighted sum of squares is a chi-square with
// tn - free degrees of freedom when the model and the s.d. are right.
struct ChiSquare {
  bool applies = false;  // weight type 3
  double value = 0;      // the weighted sum of squares
  int dof = 0;           // tn - the free parameters
  double p = NAN;        // P(chi-square >= value); NaN when dof <= 0 or value not finite
  double p_lower = NAN;  // P(chi-square <= value), its digits kept where p rounds to 1
  double scale = NAN;    // sqrt(value / dof): the residuals in units of the stated s.d.
};
ChiSquare chi_square(const Problem& pb, const FitSettings& set, double ss);

// Below this upper-tail probability a fit is said to be far from the
// stated s.d.
inline constexpr double kChiSquareFar = 0.001;
// Above this upper-tail probability the stated s.d. are said to be too
// large for the residuals.
inline constexpr double kChiSquareNear = 0.999;

// The fit's parameter q = value is below zero where pb's model says the
// parameter that q sets (pb.map.parameter(q)) cannot be negative.
bool negative_forbidden(const Problem& pb, int q, double value);

// What the record says of one parameter.
struct ParameterStatistics {
  bool determined = false;  // the report's factorisation took it, and on the log scale
                            // it did not end unbounded (FitSummary::unbounded)
  bool sd_conditional = false;  // determined while that factorisation left out a free
                                // parameter: its s.d. hold with those fixed
  double sd = 0;            // the report's s.d., when determined
  bool taken = false;       // determined, and taken by the record's covariance
  double sd_undamped = 0;   // sqrt(C(q,q) ss / (tn - free)), when taken;
                            // sqrt(C(q,q)) when set.sigma_known
  bool ci_known = false;    // taken, and both ends of ci95 finite
  double ci95[2] = {};      // value -+ t(0.975; dof) sd_undamped; the
                            // normal 0.975 quantile when set.sigma_known
  bool log_scale = false;   // fitted as ln p; then:
  double sd_log = 0;        // the s.d. of ln p, sd_undamped / value
  bool ci_log_known = false;  // taken, and sd_log and both ends finite
  double ci95_log[2] = {};    // exp(ln value -+ q sd_log), q as for ci95
};

// The record's statistics of a fit.
struct FitStatistics {
  double aic = 0;                              // unguarded
  std::vector<ParameterStatistics> parameter;  // [1..n]
  ThetaMatrix covariance;                      // NaN in the rows and columns not taken
  ThetaMatrix correlation;                     // NaN where either is not taken or no scale
  const char* covariance_note = nullptr;       // the undamped covariance's note
  ChiSquare chi2;                              // of the fit's ss
};

// The covariance is that of the fit's last factor when the run converged
// (undamped null: no damping rows), else that of the undamped
// factorisation at its p.  A parameter has statistics when both the
// fit's factorisation and this one took it.
FitStatistics fit_statistics(const Problem& pb, const FitSettings& set, const FitSummary& fit,
                             const Undamped* undamped);

}  // namespace vornak

#endif  // VORNAK_ENGINE_STATISTICS_H_
