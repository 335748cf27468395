// Finite-difference sensitivities of the computed observed values.
#ifndef VORNAK_ENGINE_JACOBIAN_H_
#define VORNAK_ENGINE_JACOBIAN_H_

#include <vector>

#include "core/problem.h"
#include "engine/rkg.h"

namespace vornak {

// Rows 1..n of sens (and of sens_keep under Marquardt) := the weighted
// backward differences ((y(p) - y(p - h)) * wt) / h, h = pbase[q] * d (d when
// pbase[q] is 0; on ln p, h = d and p - h read as p exp(-h), for a
// parameter on the log scale), over the residual index.  Requires p = pbase and calc
// holding the integration at pbase; saves that in ybase.  Returns with
// p = pbase and calc holding the integration with p[n] perturbed.
void jacobian(const FitContext& f, const std::vector<long long>& stepat, Table& calc, Table& ybase,
              const double* pbase, Table& sens, Table& sens_keep, const Table& wt);

// The perturbed integrations of a sensitivity pass at pbase, one for each
// free parameter, with p as it stands: column q has the parameters before q
// restored to pbase, q perturbed by h[q], the later ones as p stands, as
// the serial loop has them.  Each is a trajectory into the fit's col_calc[q], which
// holds the rows that column's sensitivity row reads (every row for the
// last free column, which becomes calc) and starts as a copy of calc where
// no condition samples.  Only the columns free[first..count] are prepared
// (their tables, p and trajectories); h is set for every one.
struct Columns {
  int count = 0;                              // the free parameters, whose columns are integrated
  ThetaScratch<int> free;                     // free[1..count]
  ThetaScratch<double> h;                     // h[q], q = 1..n
  ThetaScratch<double, kPSlots * kPSlots> p;  // n + 1 rows of 0..n: row q, column q's parameters
  ThetaScratch<Trajectory> trajectory;        // [i - 1]: column free[i]
  std::size_t side = 0;                       // the length of a row of p, n + 1
  double* p_of(int q) { return p.data() + static_cast<std::size_t>(q) * side; }
};
void prepare_columns(const FitContext& f, const IntegrationPlan& plan, const Table& calc,
                     const double* pbase, Columns& cols, int first = 1);

// jacobian with the columns' tables over the parameters in cols, which a
// fit keeps from pass to pass.
void jacobian(const FitContext& f, const std::vector<long long>& stepat, Table& calc, Table& ybase,
              const double* pbase, Table& sens, Table& sens_keep, const Table& wt, Columns& cols);

// The rows of sens (and sens_keep) from the column tables of the free
// parameters, zero rows for the fixed ones; then p = pbase and calc := the
// last free column's table.
void rows_from_columns(const FitContext& f, const double* h, Table& calc, const Table& ybase,
                       const double* pbase, Table& sens, Table& sens_keep, const Table& wt);

// The increment of parameter q: pbase[q] * d, or d itself for a parameter
// at exactly 0 (which would get h = 0 and a 0/0 column); d on ln p for a
// parameter on the log scale.
double increment(const FitSettings& set, const double* pbase, int q);

// Parameter q moved back by its increment h: pbase[q] - h, or
// pbase[q] exp(-h) on the log scale (ln p - h).
double perturbed(const FitSettings& set, const double* pbase, int q, double h);

}  // namespace vornak

#endif  // VORNAK_ENGINE_JACOBIAN_H_
