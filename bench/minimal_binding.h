// The limit for rkg on the two-step binding model: the same Gill steps over
// the same conditions, written as one loop with the right-hand side inlined,
// the state in locals and no sampling.  Every value is formed in long double
// from the stored doubles and rounded where it is stored, exactly as the
// engine and the model do, so the final state is bit for bit rkg's.
#ifndef VORNAK_BENCH_MINIMAL_BINDING_H_
#define VORNAK_BENCH_MINIMAL_BINDING_H_

#include "bench/minimal_gill.h"
#include "driver/state.h"

namespace bench {

// The x87 arithmetic instructions of one step of the loop below (additions,
// subtractions, multiplications, divisions, sign changes).
inline constexpr int kX87OpsPerStep = 242;

inline constexpr const char* kModel = "binding";

// Integrates every condition at s.p; leaves the final x[1..5] in xout.
inline void minimal_rkg(const vornak::State& s, double* xout) {
  constexpr int m = 5;
  const long double p1 = s.p[1], p2 = s.p[2], p3 = s.p[3], p4 = s.p[4];
  const long double p5 = s.p[5], p6 = s.p[6];
  const long double sq1 = s.sq1, sq2 = s.sq2;
  double x[m + 1], q[m + 1], dx[m + 1];
  for (int k = 1; k <= s.nc; ++k) {
    for (int a = 1; a <= m; ++a) {
      x[a] = s.x0[k][a];
      q[a] = 0;
    }
    const long double hh = s.dt[k];
    const long long steps = s.nn[k];
    for (long long l = 1; l <= steps; ++l) {
      auto rhs = [&] {  // dx := f(x)
        const long double x1 = x[1], x2 = x[2], x3 = x[3], x4 = x[4];
        dx[1] = -p1 * x4 * x1 + p2 * x2;
        dx[2] = p1 * x4 * x1 - p2 * x2 - p3 * x4 * x2 + p4 * x3;
        const long double dx1 = dx[1], dx2 = dx[2];
        dx[3] = -dx1 - dx2;
        const long double dx3 = dx[3];
        dx[4] = -2 * dx3 - dx2;
        dx[5] = p5 * dx2 + p6 * dx3;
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

#endif  // VORNAK_BENCH_MINIMAL_BINDING_H_
