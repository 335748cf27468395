// The large benchmark problem of one model, set up in code the way the
// dialog would set it up from its answers.
#ifndef VORNAK_BENCH_PROBLEM_H_
#define VORNAK_BENCH_PROBLEM_H_

#include <cstddef>
#include <string>
#include <vector>

#include "driver/state.h"

namespace bench {

struct Setup {
  int m = 0, n = 0;
  std::vector<double> truth, start;
  double t0 = 0, tf = 0, dt = 0;
  std::vector<std::vector<double>> x0;  // per condition, x[1..m] as x0[k][a-1]
};

// The model of this benchmark program (VORNAK_BENCH_BINDING or
// VORNAK_BENCH_EXCHANGE).
const vornak::Model& model();

// Reads <dir>/<problem>.setup.
Setup read_setup(const std::string& dir, const std::string& problem);

// Fills s for job type lsm (1 Damping Gauss-Newton, 2 Marquardt) from the
// set-up and <dir>/<problem>.txt: data file with weight type 1, design
// and sampling tables, calculation domain, initial values, standard
// convergence, maximum loop 100, damping factor 1, starting parameters in
// pcur and pold, and stepat built.  Aborts with a message on any problem.
void load_problem(vornak::State& s, const std::string& dir, const std::string& problem,
                  int lsm);

// Sets the starting point of an estimation run again (pcur, pold, damp).
void restart(vornak::State& s, const Setup& setup);

// Bytes held by the tables obs, wt, ybase, calc, stepat, sens, sens_keep.
std::size_t table_bytes(const vornak::State& s);

// Gill steps of one rkg call: nn[1] + ... + nn[nc].
long long steps_per_integration(const vornak::State& s);

}  // namespace bench

#endif  // VORNAK_BENCH_PROBLEM_H_
