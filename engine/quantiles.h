// Quantiles of the distributions behind the intervals: Student's t for the
// linearised interval, Fisher's F for the profile threshold; the normal
// and chi-square with one degree of freedom for both when the s.d. of the
// measurements are known.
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

}  // namespace vornak

#endif  // VORNAK_ENGINE_QUANTILES_H_
