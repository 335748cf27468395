// Quantiles of the distributions behind the intervals: Student's t for the
// linearised interval, Fisher's F for the profile threshold.
#ifndef VORNAK_ENGINE_QUANTILES_H_
#define VORNAK_ENGINE_QUANTILES_H_

namespace vornak {

// The 97.5 % quantile of Student's t with dof degrees of freedom, for a
// two-sided 95 % interval; NaN where dof <= 0 or the library cannot give it.
double t_quantile_975(int dof);

// F^-1(0.95; 1, dof); NaN where dof <= 0 or the library cannot give it.
double f_quantile_95(int dof);

}  // namespace vornak

#endif  // VORNAK_ENGINE_QUANTILES_H_
