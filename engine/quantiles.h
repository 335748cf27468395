// Quantiles of the distributions behind the intervals: Student's t for the
// linearised interval, Fisher's F for the profile threshold; the normal
// and chi-square with one degree of freedom for both when the s.d. of the
// measurements are known; and the tails of chi-square, for a sum of
// squares weighted by the data's s.d.
#ifndef VORNAK_ENGINE_QUANTILES_H_
#define VORNAK_ENGINE_QUANTILES_H_

namespace vornak {

// The 97.5 % quantile of Student's t with dof degrees of freedom, for a
// two-sided 95 % interval; NaN where dof <= 0 or the library cannot give it.
double t_quantile_975(int dof);

// F^-1(0.95; 1, dof); NaN where dof <= 0 or the library cannot give it.
double f_quantile_95(int dof);

// The 97.5 % quantile of the standard normal distribution, 1.95996...
double normal_quantile_975();

// The 95 % quantile of chi-square with one degree of freedom, 3.84146...
// (the square of normal_quantile_975).
double chi2_quantile_95();

// P(X >= x) for X chi-square with dof degrees of freedom; NaN where dof <= 0,
// x is not a finite number at or above 0, or the library cannot give it.
double chi2_upper_tail(double x, int dof);

// P(X <= x), the lower tail, with its own precision where the upper tail
// rounds to 1; NaN as for chi2_upper_tail.
double chi2_lower_tail(double x, int dof);

}  // namespace vornak

#endif  // VORNAK_ENGINE_QUANTILES_H_
