// Finite-difference sensitivities.
#include "engine/jacobian.h"

#include "engine/rkg.h"

namespace vornak {

void jacobian(State& s, const std::vector<long long>& stepat, Table& calc, Table& ybase,
              const double* pbase, Table& sens, Table& sens_keep, const Table& wt) {
  for (int i = 1; i <= s.nx; ++i) {
    const Row& c = calc[s.obx[i]];
    for (int j = 1; j <= s.nt; ++j) ybase[i][j] = c[j];
  }
  const bool keep = s.lsm == 2;
  for (int q = 1; q <= s.n; ++q) {
    const long double base = pbase[q];
    // A parameter at exactly 0 would get h = 0 and a 0/0 column: it is
    // perturbed by the absolute increment d instead.
    const double h = pbase[q] == 0 ? s.d : static_cast<double>(base * s.d);
    s.p[q] = base - h;
    rkg(s, calc, stepat);
    const long double hh = h;
    Row& out = sens[q];
    for (int i = 1; i <= s.nx; ++i) {
      const Row& yb = ybase[i];
      const Row& c = calc[s.obx[i]];
      const Row& w = wt[i];
      const int e0 = (i - 1) * s.nt;
      for (int j = 1; j <= s.nt; ++j) {
        const long double ybj = yb[j], cj = c[j], wj = w[j];
        out[e0 + j] = ((ybj - cj) * wj) / hh;
      }
    }
    if (keep) {
      Row& kept = sens_keep[q];
      for (int e = 1; e <= s.tn; ++e) kept[e] = out[e];
    }
    s.p[q] = pbase[q];
  }
}

}  // namespace vornak
