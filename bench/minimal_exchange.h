// The limit for rkg on the exchange model: the same Gill steps over the same
// conditions, written as one loop with the right-hand side and the derived
// initial values inlined, the state in locals and no sampling.  Every value
// is formed in long double from the stored doubles and rounded where it is
// stored, exactly as the engine and the model do, so the final state is bit
// for bit rkg's.
#ifndef VORNAK_BENCH_MINIMAL_EXCHANGE_H_
#define VORNAK_BENCH_MINIMAL_EXCHANGE_H_

#include <cmath>

#include "bench/minimal_gill.h"
#include "driver/state.h"

namespace bench {

// The x87 arithmetic instructions of one step of the loop below (additions,
// subtractions, multiplications, divisions, sign changes).
inline constexpr int kX87OpsPerStep = 288;

inline constexpr const char* kModel = "exchange";

// Integrates every condition at s.p; leaves the final x[1..6] in xout.
inline void minimal_rkg(const vornak::State& s, double* xout) {
  constexpr int m = 6;
  const long double p1 = s.p[1], p2 = s.p[2], p3 = s.p[3];
  const long double sq1 = s.sq1, sq2 = s.sq2;
  double x[m + 1], q[m + 1], dx[m + 1];
  for (int k = 1; k <= s.nc; ++k) {
    for (int a = 1; a <= m; ++a) {
      x[a] = s.x0[k][a];
      q[a] = 0;
    }
    if (s.fnt == 1) {
      {
        const long double x5 = x[5];
        const long double root = std::sqrt(static_cast<double>(1 + 8 * p2 * x5));
        x[3] = ((root - 1) / 4) / p2;
      }
      {
        const long double x6 = x[6];
        const long double root = std::sqrt(static_cast<double>(1 + 8 * p3 * x6));
        x[4] = ((root - 1) / 4) / p3;
      }
    }
    const long double hh = s.dt[k];
    const long long steps = s.nn[k];
    for (long long l = 1; l <= steps; ++l) {
      auto rhs = [&] {  // dx := f(x)
        const long double x1 = x[1], x2 = x[2], x3 = x[3], x4 = x[4];
        dx[1] = p1 * (x3 - 4 * x1);
        dx[2] = 2 * p1 * (x3 - 2 * x2);
        dx[3] = 4 * p1 * (x1 + x2 + x4 - x3) / (1 + 4 * p2 * x3);
        dx[4] = p1 * (x3 - 4 * x4) / (1 + 4 * p3 * x4);
        const long double dx3 = dx[3], dx4 = dx[4];
        dx[5] = (1 + 4 * p2 * x3) * dx3;
        dx[6] = (1 + 4 * p3 * x4) * dx4;
      };
      rhs();
      gill_stage<1, m>(x, q, dx, hh, sq1, sq2);
      rhs();
      gill_stage<2, m>(x, q, dx, hh, sq1, sq2);
      rhs();
      gill_stage<3, m>(x, q, dx, hh, sq1, sq2);
      rhs();
      gill_stage<4, m>(x, q, dx, hh, sq1, sq2);
    }
  }
  for (int a = 1; a <= m; ++a) xout[a] = x[a];
}

}  // namespace bench

#endif  // VORNAK_BENCH_MINIMAL_EXCHANGE_H_
