// Weighted residuals and their sum of squares.
#include "engine/sum.h"

namespace vornak {

double sum(const Problem& pb, const Table& obs, Table& sens, const Table& calc, const Table& wt) {
  double ss = 0;  // sum over e of r[e]^2, r the weighted residual
  Row& r = sens[0];
  for (int i = 1; i <= pb.nx; ++i) {
    const Row& y = obs[i];
    const Row& w = wt[i];
    const Row& c = calc[pb.obx[i]];
    const int base = (i - 1) * pb.nt;
    for (int j = 1; j <= pb.nt; ++j) {
      const long double yj = y[j], cj = c[j], wj = w[j];
      r[base + j] = (yj - cj) * wj;
      const long double re = r[base + j];
      ss = ss + re * re;
    }
  }
  return ss;
}

}  // namespace vornak
