// Weighted residuals and the weighted sum of squares.
#ifndef VORNAK_ENGINE_SUM_H_
#define VORNAK_ENGINE_SUM_H_

#include "core/problem.h"

namespace vornak {

// sens[0][e] := (obs[i][j] - calc[obx[i]][j]) * wt[i][j] for e = (i-1)*nt + j,
// observed column major; returns the sum of the squared stored residuals,
// accumulated in that order.
double sum(const Problem& pb, const Table& obs, Table& sens, const Table& calc, const Table& wt);

}  // namespace vornak

#endif  // VORNAK_ENGINE_SUM_H_
