// Runge-Kutta-Gill integration.
//
// Gill's variant of the classical fourth-order Runge-Kutta method keeps a
// carry vector q that compensates the rounding of the stage updates.  For
// each stage, with e = h*dx evaluated at the current x:
//   stage 1: r = (e - 2q)/2,     x += r, q += (3r - e/2)
//   stage 2: r = (e - q)*sq1,    x += r, q += (3r - sq1*e)
//   stage 3: r = (e - q)*sq2,    x += r, q += (3r - sq2*e)
//   stage 4: r = (e - 2q)/6,     x += r, q += (3r - e/2)
// with sq1 = 1 - sqrt(1/2), sq2 = 1 + sqrt(1/2).  Each formula is evaluated in
// long double from the stored doubles and rounded once, where it is stored;
// the bracket of each q update is formed before it is added to q.
#include "engine/rkg.h"

#include "core/progress.h"

namespace vornak {

void load_condition(State& s, int k) {
  s.t = s.t0[k];
  for (int j = 1; j <= s.ncp; ++j) s.c[j] = s.zc[k][j];
  for (int a = 1; a <= s.m; ++a) {
    s.q[a] = 0;
    s.x[a] = s.x0[k][a];
  }
  if (s.fnt == 1) function2(s);
}

namespace {

// The Gill step for M equations (M = 0: s.m of them).  Fixing the count at
// compile time lets the vector loops be unrolled; the operations and their
// order are the same for every M.
template <int M>
inline __attribute__((always_inline)) void gill_step_m(State& s, double h) {
  const int m = M > 0 ? M : s.m;
  const long double hh = h;
  const long double sq1 = s.sq1, sq2 = s.sq2;

  // Stage 1.
  function(s);
  for (int a = 1; a <= m; ++a) {
    s.e[a] = hh * s.dx[a];
    const long double e = s.e[a], q = s.q[a];
    s.rr[a] = (e - 2 * q) / 2;
    const long double r = s.rr[a];
    s.x[a] = s.x[a] + r;
    s.q[a] = q + (3 * r - e / 2);
  }
  // Stage 2.
  function(s);
  for (int a = 1; a <= m; ++a) {
    s.e[a] = hh * s.dx[a];
    const long double e = s.e[a], q = s.q[a];
    s.rr[a] = (e - q) * sq1;
    const long double r = s.rr[a];
    s.x[a] = s.x[a] + r;
    s.q[a] = q + (3 * r - sq1 * e);
  }
  // Stage 3.
  function(s);
  for (int a = 1; a <= m; ++a) {
    s.e[a] = hh * s.dx[a];
    const long double e = s.e[a], q = s.q[a];
    s.rr[a] = (e - q) * sq2;
    const long double r = s.rr[a];
    s.x[a] = s.x[a] + r;
    s.q[a] = q + (3 * r - sq2 * e);
  }
  // Stage 4.
  function(s);
  for (int a = 1; a <= m; ++a) {
    s.e[a] = hh * s.dx[a];
    const long double e = s.e[a], q = s.q[a];
    s.rr[a] = (e - 2 * q) / 6;
    const long double r = s.rr[a];
    s.x[a] = s.x[a] + r;
    s.q[a] = q + (3 * r - e / 2);
  }
}

// rkg for M equations (M = 0: s.m of them).  Under link-time optimisation
// the model's function() is inlined into the four stages (flatten).
template <int M>
__attribute__((flatten)) void rkg_m(State& s, Table& calc, const std::vector<long long>& stepat) {
  const int m = M > 0 ? M : s.m;
  long long counter = 0;   // steps taken, counted through all conditions
  std::size_t sample = 1;  // next data point to sample
  // The end entry stepat[nt+1] is never sampled into: the counter is past 0
  // once a point has been sampled, and the bound keeps it so for nt = 0.
  const std::size_t end = stepat.size() - 1;
  for (int k = 1; k <= s.nc; ++k) {
    load_condition(s, k);
    const long double t0 = s.t0[k];
    const long double h = s.dt[k];
    const long long steps = s.nn[k];
    for (long long l = 1; l <= steps; ++l) {
      if (sample < end && stepat[sample] == counter) {
        for (int a = 1; a <= m; ++a) calc[a][sample] = s.x[a];
        ++sample;
      }
      ++counter;
      if ((counter & (progress::kBatch - 1)) == 0) progress::add(progress::kBatch);
      gill_step_m<M>(s, s.dt[k]);
      s.t = t0 + static_cast<long double>(l) * h;
    }
  }
}

}  // namespace

__attribute__((flatten)) void gill_step(State& s, double h) { gill_step_m<0>(s, h); }

void rkg(State& s, Table& calc, const std::vector<long long>& stepat) {
  // The models of up to eight equations get their own unrolled integrator.
  switch (s.m) {
    case 1: return rkg_m<1>(s, calc, stepat);
    case 2: return rkg_m<2>(s, calc, stepat);
    case 3: return rkg_m<3>(s, calc, stepat);
    case 4: return rkg_m<4>(s, calc, stepat);
    case 5: return rkg_m<5>(s, calc, stepat);
    case 6: return rkg_m<6>(s, calc, stepat);
    case 7: return rkg_m<7>(s, calc, stepat);
    case 8: return rkg_m<8>(s, calc, stepat);
    default: return rkg_m<0>(s, calc, stepat);
  }
}

}  // namespace vornak
