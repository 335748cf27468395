// Set-up of the large benchmark problem.
#include "bench/problem.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "driver/datafile.h"
#include "engine/rkg.h"

namespace vornak::models {
// Only the model chosen in model() is called, so a benchmark program needs to link just that one.
const Model& binding();
const Model& exchange();
}  // namespace vornak::models

namespace bench {

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "benchmark problem: %s\n", what.c_str());
  std::exit(2);
}

// Binary mode passes line ends on unchanged; an empty file gives an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot open " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

Setup read_setup(const std::string& dir, const std::string& problem) {
  Setup setup;
  std::istringstream in(slurp(dir + "/" + problem + ".setup"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string key;
    words >> key;
    std::vector<double> values;
    // Reading stops at the first word that is not a number and drops the rest: "m 5 states" gives
    // just 5.
    for (double v; words >> v;) values.push_back(v);
    if (key == "m") {
      setup.m = static_cast<int>(values.at(0));
    } else if (key == "n") {
      setup.n = static_cast<int>(values.at(0));
    } else if (key == "true") {
      setup.truth = values;
    } else if (key == "start") {
      setup.start = values;
    } else if (key == "domain") {
      setup.t0 = values.at(0);
      setup.tf = values.at(1);
      setup.dt = values.at(2);
    } else if (key == "x0") {
      // Lines append in file order, so the first x0 line belongs to condition 1; a repeated line
      // of another key replaces the earlier one.
      setup.x0.push_back(values);
    } else {
      fail("unknown set-up line: " + line);
    }
  }
  // restart() indexes start without a check, so its length must equal n here; the x0 count waits
  // until load_problem() can compare it with nc.
  if (setup.m < 1 || setup.n < 1 || static_cast<int>(setup.start.size()) != setup.n)
    fail("incomplete set-up for " + problem);
  return setup;
}

// Needs s.n set and pold and pcur already sized. The state counts from 1 and the set-up from 0, so
// pold[1] takes start[0].
void restart(vornak::State& s, const Setup& setup) {
  for (int i = 1; i <= s.n; ++i) {
    s.pold[i] = setup.start[i - 1];
    s.pcur[i] = s.pold[i];
  }
  s.damp = 1;
}

// Any build that does not define VORNAK_BENCH_BINDING gets the exchange model.
const vornak::Model& model() {
#if defined(VORNAK_BENCH_BINDING)
  return vornak::models::binding();
#else
  return vornak::models::exchange();
#endif
}

void load_problem(vornak::State& s, const std::string& dir, const std::string& problem,
                  int lsm) {
  const Setup setup = read_setup(dir, problem);
  s.model = &model();
  s.lsm = lsm;
  s.qyn = 'Y';
  s.m = setup.m;
  s.n = setup.n;
  s.wg1 = 1;
  s.sbnm = problem + ".txt";
  // The returned text is the error message; empty means success.
  const std::string trouble = vornak::parse_data(s, slurp(dir + "/" + s.sbnm));
  if (!trouble.empty()) fail(s.sbnm + ": " + trouble);
  if (static_cast<int>(setup.x0.size()) != s.nc) fail("initial values do not match conditions");
  vornak::count_residuals(s);
  vornak::alloc_design(s);
  vornak::alloc_sampling(s);
  s.fnt = 0;
  for (int k = 1; k <= s.nc; ++k) {
    s.t0[k] = setup.t0;
    s.tf[k] = setup.tf;
    s.dt[k] = setup.dt;
    for (int a = 1; a <= s.m; ++a) {
      s.x1[k][a] = setup.x0[k - 1].at(a - 1);
      s.x0[k][a] = s.x1[k][a];
      // One such value in any condition sets fnt for the whole problem; the exchange loop then
      // replaces x[3] and x[4] of every condition with values computed from x[5] and x[6].
      if (s.x0[k][a] == 99999.0) s.fnt = 1;
    }
  }
  s.conv_ss = 1e-5;
  s.conv_p = 1e-4;
  s.maxloop = 100;
  s.d = 0.000001;
  restart(s, setup);
  if (vornak::make_problem(s)) fail("a data point of " + s.sbnm + " cannot be sampled");
  // minimal_rkg() reads its parameters from p, not pcur, so the starting point is copied there.
  for (int j = 1; j <= s.n; ++j) s.p[j] = s.pcur[j];
}

// Counts capacity, not size, since that is what the vectors hold: a row with room for 101 doubles
// of 8 bytes adds 808. The Row objects themselves are left out.
std::size_t table_bytes(const vornak::State& s) {
  std::size_t bytes = s.stepat.capacity() * sizeof(long long);
  for (const vornak::Table* t : {&s.obs, &s.wt, &s.ybase, &s.calc, &s.sens, &s.sens_keep})
    for (const vornak::Row& r : *t) bytes += r.capacity() * sizeof(double);
  return bytes;
}

long long steps_per_integration(const vornak::State& s) { return vornak::integration_steps(s); }

}  // namespace bench
