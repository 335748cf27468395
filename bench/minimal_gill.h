// One Gill stage over M state variables, for the minimal loops: the same
// formulas, order and roundings as the engine's gill_step, with M fixed at
// compile time and the vectors in locals.
#ifndef VORNAK_BENCH_MINIMAL_GILL_H_
#define VORNAK_BENCH_MINIMAL_GILL_H_

namespace bench {

template <int Stage, int M>
inline __attribute__((always_inline)) void gill_stage(double* x, double* q, const double* dx,
                                                      long double hh, long double sq1,
                                                      long double sq2) {
  for (int a = 1; a <= M; ++a) {
    const double ea = hh * dx[a];
    const long double e = ea, qa = q[a];
    double ra;
    if constexpr (Stage == 1) ra = (e - 2 * qa) / 2;
    if constexpr (Stage == 2) ra = (e - qa) * sq1;
    if constexpr (Stage == 3) ra = (e - qa) * sq2;
    if constexpr (Stage == 4) ra = (e - 2 * qa) / 6;
    const long double r = ra;
    x[a] = x[a] + r;
    if constexpr (Stage == 1 || Stage == 4) q[a] = qa + (3 * r - e / 2);
    if constexpr (Stage == 2) q[a] = qa + (3 * r - sq1 * e);
    if constexpr (Stage == 3) q[a] = qa + (3 * r - sq2 * e);
  }
}

}  // namespace bench

#endif  // VORNAK_BENCH_MINIMAL_GILL_H_
