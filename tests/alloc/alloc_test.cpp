// The engine's hot paths allocate nothing.
//
// This program replaces the global operator new with a counting one.  A
// small binding-model problem (two conditions, four data points, three
// observed columns) is set up with every table in place; then each hot path
// runs between a start and an end mark and the number of allocations in
// between must be 0.  A control case shows that the counter does see an
// allocation made in the same way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "driver/estimate.h"
#include "driver/state.h"
#include "engine/error.h"
#include "engine/gram_schmidt.h"
#include "engine/jacobian.h"
#include "engine/pool.h"
#include "engine/rkg.h"
#include "engine/sum.h"

namespace {
long allocations = 0;  // calls of any operator new since the start of the program
}

// The replacements pair malloc with free; GCC cannot see through that pairing.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace vornak::models {
const Model& binding();
}  // namespace vornak::models

namespace {

using vornak::State;

// The pool of the parallel cases, made before anything is counted.
[[maybe_unused]] const int kPool = vornak::pool::start(3);

// Binding model, 5 equations and 6 parameters; x1, x3, x5 observed at two
// points in each of two conditions.  lsm 2 also sets up sens_keep.
void set_up(State& s, int lsm) {
  s.model = &vornak::models::binding();
  s.lsm = lsm;
  s.m = 5;
  s.n = 6;
  s.nc = 2;
  s.ncp = 0;
  s.nx = 3;
  s.nt = 4;
  s.obx[1] = 1;
  s.obx[2] = 3;
  s.obx[3] = 5;
  s.pnt[1] = 2;
  s.pnt[2] = 2;
  vornak::alloc_observed(s);
  const double times[] = {0, 0.5, 1.0, 0.4, 0.8};
  for (int K = 1; K <= s.nt; ++K) {
    s.obs[0][K] = times[K];
    for (int i = 1; i <= s.nx; ++i) {
      s.obs[i][K] = 0.1 * i + 0.05 * K;
      s.wt[i][K] = 1;
    }
  }
  vornak::alloc_design(s);
  vornak::alloc_sampling(s);
  for (int k = 1; k <= s.nc; ++k) {
    s.t0[k] = 0;
    s.tf[k] = 2;
    s.dt[k] = 0.05;
    s.nn[k] = 39;
    s.x0[k][1] = 1.0;
    s.x0[k][4] = 0.5 * k;
  }
  const double p[] = {0, 1.2, 0.4, 1.8, 0.15, 1.0, 2.0};
  for (int j = 1; j <= s.n; ++j) s.p[j] = s.pcur[j] = s.pold[j] = p[j];
  s.d = 0.000001;
  ASSERT_FALSE(vornak::derive_schedule(s));
  vornak::rkg(s, s.calc, s.stepat);
}

void nothing(State&) {}
void residuals(State& s) { vornak::sum(s, s.obs, s.sens, s.calc, s.wt); }
void sensitivities(State& s) {
  vornak::jacobian(s, s.stepat, s.calc, s.ybase, s.pold.data(), s.sens, s.sens_keep, s.wt);
}
void design(State& s) {
  residuals(s);
  sensitivities(s);
}
void factorise(State& s, int rows) {
  s.rank = vornak::gram_schmidt(s, s.n, rows, s.sens, s.dp.data(), s.cov, s.perm.data());
}
void factorise(State& s) { factorise(s, s.tn); }

// Every pass in parallel on three threads, however small.
void parallel(State& s) {
  s.threads = 3;
  s.par_min_steps = 0;
  s.par_min_solve = 0;
}

// One hot path: `prepare` runs before the start mark, `run` between the marks.
struct HotPath {
  const char* name;
  int lsm;
  void (*prepare)(State&);
  void (*run)(State&);
};

std::string name_of(const testing::TestParamInfo<HotPath>& info) { return info.param.name; }

class NoAllocation : public testing::TestWithParam<HotPath> {};

// ctest lists a case by its name, not by a dump of its bytes.
std::ostream& operator<<(std::ostream& os, const HotPath& c) { return os << c.name; }

TEST_P(NoAllocation, BetweenStartAndEnd) {
  State s;
  set_up(s, GetParam().lsm);
  GetParam().prepare(s);
  const long start = allocations;
  GetParam().run(s);
  const long made = allocations - start;
  EXPECT_EQ(made, 0) << GetParam().name << " allocated " << made << " times";
}

const HotPath kHotPaths[] = {
    {"rkg", 1, nothing, [](State& s) { vornak::rkg(s, s.calc, s.stepat); }},
    {"sum", 1, nothing, residuals},
    // One trajectory at a time, the serial loop: nothing at all.
    {"jacobian_serial", 1, [](State& s) { s.lockstep = 1; }, sensitivities},
    {"jacobian_serial_marquardt", 2, [](State& s) { s.lockstep = 1; }, sensitivities},
    // In lockstep on one thread the pass sizes its column tables at the
    // first pass, and allocates nothing after it.
    {"jacobian", 1, sensitivities, sensitivities},
    {"jacobian_marquardt", 2, sensitivities, sensitivities},
    {"gram_schmidt", 1, design, factorise},
    {"gram_schmidt_damping_rows", 2,
     [](State& s) {
       design(s);
       for (int i = 1; i <= s.n; ++i) s.sens[i][s.tn + i] = 0.5;
     },
     [](State& s) { factorise(s, s.tn + s.n); }},
    {"error_and_trace", 1,
     [](State& s) {
       design(s);
       factorise(s);
     },
     [](State& s) {
       vornak::error(s.rank, s.perm.data(), s.cov);
       const double lambda_c = vornak::trace(s.n, s.cov);
       EXPECT_GT(lambda_c, 0);
     }},
    // The parallel passes allocate their tables at the first pass, and
    // nothing at the passes after it.
    {"rkg_parallel", 1,
     [](State& s) {
       parallel(s);
       vornak::rkg(s, s.calc, s.stepat);
     },
     [](State& s) { vornak::rkg(s, s.calc, s.stepat); }},
    {"jacobian_parallel_marquardt", 2,
     [](State& s) {
       parallel(s);
       sensitivities(s);
     },
     sensitivities},
    {"gram_schmidt_parallel", 1,
     [](State& s) {
       parallel(s);
       design(s);
     },
     factorise},
};

INSTANTIATE_TEST_SUITE_P(Engine, NoAllocation, testing::ValuesIn(kHotPaths), name_of);

TEST(CountingAllocator, SeesATableRow) {
  const long start = allocations;
  vornak::Row row;
  row.assign(100, 0.0);
  EXPECT_EQ(allocations - start, 1);
}

}  // namespace
