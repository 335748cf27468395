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

#include <utility>

#include "core/progress.h"
#include "engine/parallel.h"

namespace vornak {

void prepare_workspace(const State& s, const double* p, Workspace& w) {
  w.m = s.m;
  w.n = s.n;
  w.ncp = s.ncp;
  for (int j = 0; j <= 20; ++j) w.p[j] = p[j];
}

void load_condition(const State& s, Workspace& w, int k) {
  w.t = s.t0[k];
  for (int j = 1; j <= s.ncp; ++j) w.c[j] = s.zc[k][j];
  for (int a = 1; a <= s.m; ++a) {
    w.q[a] = 0;
    w.x[a] = s.x0[k][a];
  }
  if (s.fnt == 1) function2(w);
}

namespace {

// The Gill step for M equations (M = 0: s.m of them).  Fixing the count at
// compile time lets the vector loops be unrolled; the operations and their
// order are the same for every M.
template <int M>
inline __attribute__((always_inline)) void gill_step_m(const State& s, Workspace& w, double h) {
  const int m = M > 0 ? M : s.m;
  const long double hh = h;
  const long double sq1 = s.sq1, sq2 = s.sq2;

  // Stage 1.
  function(w);
  for (int a = 1; a <= m; ++a) {
    w.e[a] = hh * w.dx[a];
    const long double e = w.e[a], q = w.q[a];
    w.rr[a] = (e - 2 * q) / 2;
    const long double r = w.rr[a];
    w.x[a] = w.x[a] + r;
    w.q[a] = q + (3 * r - e / 2);
  }
  // Stage 2.
  function(w);
  for (int a = 1; a <= m; ++a) {
    w.e[a] = hh * w.dx[a];
    const long double e = w.e[a], q = w.q[a];
    w.rr[a] = (e - q) * sq1;
    const long double r = w.rr[a];
    w.x[a] = w.x[a] + r;
    w.q[a] = q + (3 * r - sq1 * e);
  }
  // Stage 3.
  function(w);
  for (int a = 1; a <= m; ++a) {
    w.e[a] = hh * w.dx[a];
    const long double e = w.e[a], q = w.q[a];
    w.rr[a] = (e - q) * sq2;
    const long double r = w.rr[a];
    w.x[a] = w.x[a] + r;
    w.q[a] = q + (3 * r - sq2 * e);
  }
  // Stage 4.
  function(w);
  for (int a = 1; a <= m; ++a) {
    w.e[a] = hh * w.dx[a];
    const long double e = w.e[a], q = w.q[a];
    w.rr[a] = (e - 2 * q) / 6;
    const long double r = w.rr[a];
    w.x[a] = w.x[a] + r;
    w.q[a] = q + (3 * r - e / 2);
  }
}

// Conditions first..last for M equations (M = 0: s.m of them).  Under
// link-time optimisation the model's function() is inlined into the four
// stages (flatten).
template <int M>
__attribute__((flatten)) void rkg_m(const State& s, Workspace& w, Table& calc,
                                    const std::vector<long long>& stepat, int first, int last,
                                    long long counter, std::size_t sample) {
  const int m = M > 0 ? M : s.m;
  // The end entry stepat[nt+1] is never sampled into: the counter is past 0
  // once a point has been sampled, and the bound keeps it so for nt = 0.
  const std::size_t end = stepat.size() - 1;
  for (int k = first; k <= last; ++k) {
    load_condition(s, w, k);
    const long double t0 = s.t0[k];
    const long double h = s.dt[k];
    const long long steps = s.nn[k];
    for (long long l = 1; l <= steps; ++l) {
      if (sample < end && stepat[sample] == counter) {
        for (int a = 1; a <= m; ++a) calc[a][sample] = w.x[a];
        ++sample;
      }
      ++counter;
      if ((counter & (progress::kBatch - 1)) == 0) progress::add(progress::kBatch);
      gill_step_m<M>(s, w, s.dt[k]);
      w.t = t0 + static_cast<long double>(l) * h;
    }
  }
}

}  // namespace

__attribute__((flatten)) void gill_step(const State& s, Workspace& w, double h) {
  gill_step_m<0>(s, w, h);
}

void rkg_conditions(const State& s, Workspace& w, Table& calc,
                    const std::vector<long long>& stepat, int first, int last,
                    long long counter, std::size_t sample) {
  // The models of up to eight equations get their own unrolled integrator.
  switch (s.m) {
    case 1: return rkg_m<1>(s, w, calc, stepat, first, last, counter, sample);
    case 2: return rkg_m<2>(s, w, calc, stepat, first, last, counter, sample);
    case 3: return rkg_m<3>(s, w, calc, stepat, first, last, counter, sample);
    case 4: return rkg_m<4>(s, w, calc, stepat, first, last, counter, sample);
    case 5: return rkg_m<5>(s, w, calc, stepat, first, last, counter, sample);
    case 6: return rkg_m<6>(s, w, calc, stepat, first, last, counter, sample);
    case 7: return rkg_m<7>(s, w, calc, stepat, first, last, counter, sample);
    case 8: return rkg_m<8>(s, w, calc, stepat, first, last, counter, sample);
    default: return rkg_m<0>(s, w, calc, stepat, first, last, counter, sample);
  }
}

void plan_conditions(const State& s, const std::vector<long long>& stepat, ConditionStarts& out) {
  const std::size_t end = stepat.size() - 1;
  long long counter = 0;
  std::size_t sample = 1;
  for (int k = 1; k <= s.nc; ++k) {
    out.counter[k] = counter;
    out.sample[k] = sample;
    if (s.nn[k] <= 0) continue;
    // The step loop samples point `sample` when the counter, running from
    // `counter` through counter + nn[k] - 1, meets its entry; after a match
    // the next point can only be met at a later count.
    const long long stop = counter + s.nn[k];
    long long from = counter;
    while (sample < end && stepat[sample] >= from && stepat[sample] < stop) {
      from = stepat[sample] + 1;
      ++sample;
    }
    counter = stop;
  }
  out.counter[s.nc + 1] = counter;
  out.sample[s.nc + 1] = sample;
  out.all_sampled = sample >= end;
}

long long integration_steps(const State& s) {
  long long steps = 0;
  for (int k = 1; k <= s.nc; ++k)
    if (s.nn[k] > 0) steps += s.nn[k];
  return steps;
}

void shape_like(Table& t, const Table& like) {
  if (t.size() != like.size()) t.resize(like.size());
  for (std::size_t r = 0; r < like.size(); ++r)
    if (t[r].size() != like[r].size()) t[r].assign(like[r].size(), 0.0);
}

void start_like(Table& out, const Table& calc, const ConditionStarts& starts) {
  shape_like(out, calc);
  if (!starts.all_sampled)
    for (std::size_t r = 0; r < calc.size(); ++r) out[r] = calc[r];
}

void integrate_condition(const State& s, const double* p, Table& out,
                         const std::vector<long long>& stepat, const ConditionStarts& starts,
                         int k) {
  Workspace w;
  prepare_workspace(s, p, w);
  rkg_conditions(s, w, out, stepat, k, k, starts.counter[k], starts.sample[k]);
}

void rkg_serial(State& s, Table& calc, const std::vector<long long>& stepat) {
  Workspace w;
  prepare_workspace(s, s.p, w);
  rkg_conditions(s, w, calc, stepat, 1, s.nc, 0, 1);
}

void rkg(State& s, Table& calc, const std::vector<long long>& stepat) {
  const int threads = pass_threads(s, PassWork::kGillSteps, s.nc, integration_steps(s));
  if (threads > 1) {
    ConditionStarts starts;
    plan_conditions(s, stepat, starts);
    Table& out = s.scratch_calc;
    start_like(out, calc, starts);
    const bool done = run_tasks(threads, s.nc, [&](int i) {
      integrate_condition(s, s.p, out, stepat, starts, i + 1);
    });
    if (done) {
      std::swap(calc, out);
      return;
    }
  }
  rkg_serial(s, calc, stepat);
}

}  // namespace vornak
