// Cost of a fit of the large problem of one model, step by step, and how it
// scales with the threads.
//
// Built once per model (with the model's object library, as the programs are).  Each
// program measures one rkg call on one thread, the same integration as a
// minimal loop (the limit), jacobian, gram_schmidt at tn = 2000 and n = 6
// and at the long problem's shape (tn = 307,200), one pivot's passes over
// groups of 1 to 7 columns against the x87 floor,
// sum, and a whole Damping Gauss-Newton and Marquardt fit through
// vornak::estimate with the number of integrations it made and the share of
// its time spent in them.  Then the whole fits again at 1, 2, 4 and 8
// threads and all cores (and, for the binding model, the fits of the long
// problem: one condition of 102,400 points), the small passes that set the
// parallel threshold, the record's linearised bands against their fit, and
// the example answer scripts at one thread and at the default.  After the
// table of Google Benchmark it prints a summary: the rkg / limit ratio, the
// integration share of each fit, the speedups against one thread beside
// the ideal, the bands' share, the break-even of a parallel pass, the
// example medians, and the peak heap of each fit against its tables.
//
// The integrations of a one-thread fit are counted by wrapping rkg,
// rkg_serial, integrate_pass and integrate_serial at link time
// (-Wl,--wrap): calls from jacobian, the integration check and the
// estimation loop reach __wrap_ below, which times them (a pass counts its
// trajectories); the production functions are untouched, and the benchmarks
// call them through __real_.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/heap_count.h"
#include "engine/fit.h"
#include "bench/problem.h"
#include "console/input.h"
#include "driver/dialog.h"
#include "driver/estimate.h"
#include "driver/profile.h"
#include "driver/threads.h"
#include "driver/state.h"
#include "engine/bands.h"
#include "engine/column_sums.h"
#include "engine/curves.h"
#include "engine/error.h"
#include "engine/gram_schmidt.h"
#include "engine/jacobian.h"
#include "engine/pool.h"
#include "engine/rkg.h"
#include "engine/statistics.h"
#include "engine/sum.h"
#include "report/intcheck.h"

#if defined(VORNAK_BENCH_BINDING)
#include "bench/minimal_binding.h"
#elif defined(VORNAK_BENCH_EXCHANGE)
#include "bench/minimal_exchange.h"
#else
#error "define VORNAK_BENCH_BINDING or VORNAK_BENCH_EXCHANGE"
#endif

using vornak::State;
using vornak::Table;
using Clock = std::chrono::steady_clock;

// vornak::rkg and vornak::rkg_serial (const FitContext&, Table&, const std::vector<long long>&),
// wrapped.
#define RKG_SYMBOL _ZN6vornak3rkgERKNS_10FitContextERSt6vectorIS3_IdSaIdEESaIS5_EERKS3_IxSaIxEE
#define RKG_SERIAL_SYMBOL \
  _ZN6vornak10rkg_serialERKNS_10FitContextERSt6vectorIS3_IdSaIdEESaIS5_EERKS3_IxSaIxEE
#define PASTE2(a, b) a##b
#define PASTE(a, b) PASTE2(a, b)
extern "C" void PASTE(__real_, RKG_SYMBOL)(const vornak::FitContext&, Table&,
                                           const std::vector<long long>&);
extern "C" void PASTE(__real_, RKG_SERIAL_SYMBOL)(const vornak::FitContext&, Table&,
                                                  const std::vector<long long>&);
// vornak::integrate_pass (const Trajectory*, int, int, int) and
// vornak::integrate_serial (const IntegrationPlan&, const double*, Table&), wrapped.
#define PASS_SYMBOL _ZN6vornak14integrate_passEPKNS_10TrajectoryEiii
#define SERIAL_SYMBOL \
  _ZN6vornak16integrate_serialERKNS_15IntegrationPlanEPKdRSt6vectorIS5_IdSaIdEESaIS7_EE
extern "C" bool PASTE(__real_, PASS_SYMBOL)(const vornak::Trajectory*, int, int, int);
extern "C" void PASTE(__real_, SERIAL_SYMBOL)(const vornak::IntegrationPlan&, const double*,
                                               Table&);

namespace {

// Integrations of the fit in progress and their time (one-thread fits only:
// the parallel passes integrate on other paths).
struct RkgTally {
  long long calls = 0;
  Clock::duration time{};
} tally;

}  // namespace

extern "C" void PASTE(__wrap_, RKG_SYMBOL)(const vornak::FitContext& s, Table& calc,
                                           const std::vector<long long>& stepat) {
  const Clock::time_point start = Clock::now();
  PASTE(__real_, RKG_SYMBOL)(s, calc, stepat);
  tally.time += Clock::now() - start;
  ++tally.calls;
}

extern "C" void PASTE(__wrap_, RKG_SERIAL_SYMBOL)(const vornak::FitContext& s, Table& calc,
                                                  const std::vector<long long>& stepat) {
  const Clock::time_point start = Clock::now();
  PASTE(__real_, RKG_SERIAL_SYMBOL)(s, calc, stepat);
  tally.time += Clock::now() - start;
  ++tally.calls;
}

extern "C" bool PASTE(__wrap_, PASS_SYMBOL)(const vornak::Trajectory* trajectories, int count,
                                            int threads, int width) {
  const Clock::time_point start = Clock::now();
  const bool done = PASTE(__real_, PASS_SYMBOL)(trajectories, count, threads, width);
  tally.time += Clock::now() - start;
  tally.calls += count;
  return done;
}

extern "C" void PASTE(__wrap_, SERIAL_SYMBOL)(const vornak::IntegrationPlan& plan, const double* p,
                                               Table& out) {
  const Clock::time_point start = Clock::now();
  PASTE(__real_, SERIAL_SYMBOL)(plan, p, out);
  tally.time += Clock::now() - start;
  ++tally.calls;
}

namespace {

const std::string kDir = VORNAK_BENCH_DIR;

const std::string kLongDir = VORNAK_BENCH_LONG_DIR;
const std::string kExamplesDir = VORNAK_BENCH_EXAMPLES_DIR;
const std::string kLarge = std::string(bench::kModel) + "_large";
const int kAllThreads = vornak::available_processors();

void production_rkg(State& s) { PASTE(__real_, RKG_SYMBOL)(s, s.calc, s.stepat); }

std::unique_ptr<State> make_state(int lsm, const std::string& dir = kDir,
                                  const std::string& problem = kLarge) {
  auto s = std::make_unique<State>();
  bench::load_problem(*s, dir, problem, lsm);
  return s;
}

// Standard output goes to /dev/null while one of these lives: the
// estimation prints its loops and report.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_ = -1;
};

// Time per Gill step, shown in the table as seconds per step.
benchmark::Counter per_step(double steps) {
  return benchmark::Counter(steps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_rkg(benchmark::State& state) {
  auto s = make_state(1);
  const long long steps = bench::steps_per_integration(*s);
  for (auto _ : state) {
    production_rkg(*s);
    benchmark::ClobberMemory();
  }
  state.counters["step"] = per_step(static_cast<double>(steps * state.iterations()));
}

void BM_minimal(benchmark::State& state) {
  auto s = make_state(1);
  const long long steps = bench::steps_per_integration(*s);
  vornak::IntegrationPlan plan;
  vornak::make_plan(*s, s->stepat, plan);
  vornak::Workspace w;
  vornak::prepare_workspace(plan, s->p.data(), w);
  vornak::rkg_conditions(plan, w, s->calc, 1, s->nc, 0, 1);
  double x[21] = {};
  bench::minimal_rkg(*s, x);
  if (std::memcmp(x + 1, w.x + 1, sizeof(double) * s->m) != 0) {
    state.SkipWithError("the minimal loop does not reproduce rkg bit for bit");
    return;
  }
  for (auto _ : state) {
    bench::minimal_rkg(*s, x);
    benchmark::DoNotOptimize(x);
    benchmark::ClobberMemory();
  }
  state.counters["step"] = per_step(static_cast<double>(steps * state.iterations()));
}

// range(0) trajectories of the first condition in lockstep on one thread,
// each with its own table; shown as ns per trajectory-step.  range(0) = 1
// is one trajectory through the same pass (the group loop, not rkg's).
void BM_lockstep(benchmark::State& state) {
  auto s = make_state(1);
  const int width = static_cast<int>(state.range(0));
  vornak::IntegrationPlan plan;
  vornak::make_plan(*s, s->stepat, plan);
  plan.nc = 1;
  std::vector<Table> out(width, s->calc);
  vornak::Trajectory group[vornak::kMaxLockstep];
  for (int j = 0; j < width; ++j) group[j] = vornak::Trajectory{&plan, s->p.data(), &out[j]};
  // Every member must end where one trajectory alone ends.
  Table alone = s->calc;
  PASTE(__real_, SERIAL_SYMBOL)(plan, s->p.data(), alone);
  if (!PASTE(__real_, PASS_SYMBOL)(group, width, 1, width)) {
    state.SkipWithError("the pass trapped");
    return;
  }
  for (int j = 0; j < width; ++j) {
    for (int a = 1; a <= s->m; ++a)
      if (std::memcmp(out[j][a].data(), alone[a].data(), alone[a].size() * sizeof(double)) != 0) {
        state.SkipWithError("a lockstep member differs from the serial trajectory");
        return;
      }
  }
  for (auto _ : state) {
    PASTE(__real_, PASS_SYMBOL)(group, width, 1, width);
    benchmark::ClobberMemory();
  }
  state.counters["step"] =
      per_step(static_cast<double>(plan.cond[1].nn) * width * state.iterations());
}

#if defined(VORNAK_BENCH_BINDING)
// The integrations of the long problem (one condition of 204,800 steps):
// range(0) trajectories at the starting parameters, each with a table of
// its own, as one pass on range(1) threads in lockstep groups of range(2)
// (0: the width the fit chooses); range(0) = 1 and range(2) = 0 is the
// serial integration of a trial.  Shown as ns per trajectory-step.
void BM_long_pass(benchmark::State& state) {
  auto s = make_state(1, kLongDir, "binding_long");
  const int count = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  const int forced = static_cast<int>(state.range(2));
  vornak::IntegrationPlan plan;
  vornak::make_plan(*s, s->stepat, plan);
  std::vector<Table> out(count, s->calc);
  vornak::Trajectory group[vornak::kPSlots];
  for (int j = 0; j < count; ++j) group[j] = vornak::Trajectory{&plan, s->p.data(), &out[j]};
  const int width = vornak::lockstep_width(count, threads, forced);
  const bool serial = count == 1 && forced == 0;
  for (auto _ : state) {
    if (serial) {
      PASTE(__real_, SERIAL_SYMBOL)(plan, s->p.data(), out[0]);
    } else if (!PASTE(__real_, PASS_SYMBOL)(group, count, threads, width)) {
      state.SkipWithError("the pass trapped");
      return;
    }
    benchmark::ClobberMemory();
  }
  state.counters["step"] =
      per_step(static_cast<double>(plan.cond[1].nn) * count * state.iterations());
}
#endif

void BM_jacobian(benchmark::State& state) {
  auto s = make_state(static_cast<int>(state.range(0)));
  const long long steps = bench::steps_per_integration(*s) * s->n;
  production_rkg(*s);
  for (auto _ : state) {
    // The cost does not depend on calc at the call, only its values do.
    vornak::jacobian(*s, s->stepat, s->calc, s->ybase, s->pold.data(), s->sens, s->sens_keep, s->wt);
    benchmark::ClobberMemory();
  }
  state.counters["step"] = per_step(static_cast<double>(steps * state.iterations()));
}

void BM_sum(benchmark::State& state) {
  auto s = make_state(1);
  production_rkg(*s);
  for (auto _ : state) benchmark::DoNotOptimize(vornak::sum(*s, s->obs, s->sens, s->calc, s->wt));
}

// A design matrix of range(0) residuals and n = 6 well-conditioned columns,
// drawn with a fixed seed, solved on range(1) threads.
void BM_gram_schmidt(benchmark::State& state) {
  auto s = std::make_unique<State>();
  s->n = 6;
  s->tn = static_cast<int>(state.range(0));
  s->threads = static_cast<int>(state.range(1));
  std::mt19937_64 draw(12345);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  Table design(21);
  for (int r = 0; r <= s->n; ++r) {
    design[r].assign(s->tn + 1, 0.0);
    for (int e = 1; e <= s->tn; ++e) design[r][e] = uniform(draw);
  }
  Table work = design;
  int rank = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int r = 0; r <= s->n; ++r) std::copy(design[r].begin(), design[r].end(), work[r].begin());
    state.ResumeTiming();
    rank = vornak::gram_schmidt(*s, s->n, s->tn, work, s->dp.data(), s->cov, s->perm.data());
    benchmark::ClobberMemory();
  }
  if (rank != s->n) state.SkipWithError("the random design matrix lost rank");
}

// One pivot's work on a group of range(0) columns at the long problem's
// length, on one thread: their inner products with the pivot column, then
// their reductions and new squared lengths.  Shown as ns per element and
// column.  The columns are reduced along the same unit column at every
// iteration, so after the first they stay as they are.
constexpr int kLongElements = 307200;
// x87 arithmetic instructions per element and column of a pivot: a
// multiply and an add for the inner product, a multiply and a subtract for
// the reduction, a multiply and an add for the new squared length.
constexpr int kX87OpsPerPivotElement = 6;
void BM_solver_group(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::mt19937_64 draw(12345);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  Table cols(count + 1, vornak::Row(kLongElements + 1, 0.0));

  for (vornak::Row& col : cols)
    for (int e = 1; e <= kLongElements; ++e) col[e] = uniform(draw);
  long double length = 0;
  for (int e = 1; e <= kLongElements; ++e) length += static_cast<long double>(cols[0][e]) * cols[0][e];
  const long double r = std::sqrt(length);
  for (int e = 1; e <= kLongElements; ++e) cols[0][e] = static_cast<double>(cols[0][e] / r);
  double* v[vornak::kMaxColumnGroup];
  for (int j = 0; j < count; ++j) v[j] = cols[j + 1].data();
  double f[vornak::kMaxColumnGroup], len[vornak::kMaxColumnGroup];
  for (auto _ : state) {
    vornak::inner_products(cols[0].data(), v, count, kLongElements, f);
    vornak::reduce_columns(cols[0].data(), v, f, count, count, kLongElements, len);
    benchmark::DoNotOptimize(len);
    benchmark::ClobberMemory();
  }
  state.counters["element"] =
      per_step(static_cast<double>(kLongElements) * count * state.iterations());
}

// A whole fit of `problem` on `threads` threads; lsm 1 Damping Gauss-Newton,
// 2 Marquardt.
void run_fit(benchmark::State& state, int lsm, int threads, const std::string& dir,
             const std::string& problem) {
  const bench::Setup setup = bench::read_setup(dir, problem);
  auto s = make_state(lsm, dir, problem);
  s->threads = threads;
  // VORNAK_LOCKSTEP=K forces the width of the lockstep groups, as in the programs.
  if (const char* k = std::getenv("VORNAK_LOCKSTEP")) s->lockstep = std::atoi(k);
  tally = RkgTally{};
  Clock::duration fit_time{};
  {
    QuietStdout quiet;
    for (auto _ : state) {
      bench::restart(*s, setup);
      vornak::Input answers(std::string("2\n"));  // no data table after the report
      const Clock::time_point start = Clock::now();
      vornak::estimate(*s, answers);
      fit_time += Clock::now() - start;
    }
  }
  const double fits = static_cast<double>(state.iterations());
  if (threads == 1) {
    state.counters["integrations"] = static_cast<double>(tally.calls) / fits;
    state.counters["in_rkg"] =
        std::chrono::duration<double>(tally.time) / std::chrono::duration<double>(fit_time);
  }
  state.counters["loops"] = s->loop - 1;
  state.counters["ss"] = s->ss;
}

#if defined(VORNAK_BENCH_BINDING)
// Standard error to /dev/null while one lives: the profiles' table.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    close(null);
  }
  ~QuietStderr() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

// The profiles of every parameter of the three-condition binding fit
// (binding_three) on range(1) threads, against the fit itself on one
// thread, each iteration both; range(0): the job type.  Only the profiles
// are timed; x_fit is their time over the one-thread fit's.  The band of
// the profiles, on the same threads, is timed apart: band_x is its time
// over the profiles'.
void BM_profile(benchmark::State& state) {
  const int lsm = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  const bench::Setup setup = bench::read_setup(kDir, "binding_three");
  auto s = make_state(lsm, kDir, "binding_three");
  Clock::duration fit_time{}, profile_time{}, band_time{};
  int profiled = 0, band_points = 0;
  std::size_t fit_heap = 0, profile_heap = 0;  // peak heap above the start of each
  vornak::FitOptions every;  // --profile: every determined free parameter
  every.profile = true;
  every.profile_every = true;
  {
    QuietStdout quiet;
    QuietStderr quiet_err;
    for (auto _ : state) {
      state.PauseTiming();
      bench::restart(*s, setup);
      s->threads = 1;
      vornak::Input answers(std::string("2\n"));
      const std::size_t at_fit = bench::heap_in_use();
      bench::reset_heap_peak();
      const Clock::time_point t0 = Clock::now();
      vornak::estimate(*s, answers);
      fit_time += Clock::now() - t0;
      fit_heap = std::max(fit_heap, bench::heap_peak() - at_fit);
      s->threads = threads;
      const std::size_t at_profiles = bench::heap_in_use();
      bench::reset_heap_peak();
      state.ResumeTiming();
      const Clock::time_point t1 = Clock::now();
      const vornak::ProfileSet set =
          vornak::profile_fit(*s, s->loop, s->rank, s->ss, every);
      profile_time += Clock::now() - t1;
      profile_heap = std::max(profile_heap, bench::heap_peak() - at_profiles);
      profiled = static_cast<int>(set.parameters.size());
      state.PauseTiming();
      const Clock::time_point t2 = Clock::now();
      const vornak::ProfileBand band = vornak::profile_band(*s, *s, set, s->pcur.data());
      band_time += Clock::now() - t2;
      band_points = band.points;
      state.ResumeTiming();
    }
  }
  state.counters["band_x"] =
      std::chrono::duration<double>(band_time) / std::chrono::duration<double>(profile_time);
  state.counters["band_points"] = band_points;
  state.counters["x_fit"] = std::chrono::duration<double>(profile_time) /
                            std::chrono::duration<double>(fit_time);
  state.counters["parameters"] = profiled;
  // The memory of the profiles against the fit's and a chain's workspace:
  // the peak heap of one refit on tables of its own, with the threads of a
  // chain (1 where the chains share the threads), p[1] held; and the
  // bytes of the walked points that the profiles hand back.
  std::size_t chain_heap = 0, points = 0;
  {
    QuietStderr quiet_err;
    vornak::FitSettings held = *s;
    held.fixed[1] = true;
    vornak::ExecPolicy chain_policy = *s;
    chain_policy.threads = threads > 1 ? 1 : threads;
    vornak::FitObserver quiet;
    const std::size_t at_refit = bench::heap_in_use();
    bench::reset_heap_peak();
    vornak::fit(*s, held, chain_policy, s->pcur.data(), quiet);
    chain_heap = bench::heap_peak() - at_refit;
    const vornak::ProfileSet set = vornak::profile_fit(*s, s->loop, s->rank, s->ss, every);
    for (const vornak::ParameterProfile& pp : set.parameters)
      for (const vornak::ProfileSide& side : pp.side)
        points += side.points.capacity() * sizeof(vornak::ProfilePoint);
  }
  state.counters["fit_heap"] = static_cast<double>(fit_heap);
  state.counters["profile_heap"] = static_cast<double>(profile_heap);
  state.counters["chain_heap"] = static_cast<double>(chain_heap);
  state.counters["points"] = static_cast<double>(points);
}
#endif

// range(0): the job type; range(1): the threads.
void BM_fit(benchmark::State& state) {
  run_fit(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), kDir,
          kLarge);
}
#if defined(VORNAK_BENCH_BINDING)
void BM_fit_long(benchmark::State& state) {
  run_fit(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), kLongDir,
          "binding_long");
}
#endif

// The peer-sized problem of the model (exchange_two: two conditions;
// binding_three: three), the size of most fits that people run.
const std::string kPeer =
    std::string(bench::kModel) == "binding" ? "binding_three" : "exchange_two";
void BM_fit_peer(benchmark::State& state) {
  run_fit(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), kDir,
          kPeer);
}

// The record's linearised bands (range(0): 0 the peer-sized problem, 1 the
// bench problem) after a fit by job type range(1) on range(2) threads,
// against that fit on the same threads: one iteration is the fit, then
// the curves and the integration check that the record makes anyway
// (untimed), then the bands.  x_fit is the bands' time over the fit's.
void BM_bands(benchmark::State& state) {
  const std::string problem = state.range(0) == 0 ? kPeer : kLarge;
  const int lsm = static_cast<int>(state.range(1));
  auto s = make_state(lsm, kDir, problem);
  s->threads = static_cast<int>(state.range(2));
  Clock::duration fit_time{}, bands_time{};
  bool made = true;
  for (auto _ : state) {
    state.PauseTiming();
    vornak::FitObserver quiet;
    const Clock::time_point t0 = Clock::now();
    const vornak::FitSummary fit = vornak::fit(*s, *s, *s, s->pcur.data(), quiet);
    fit_time += Clock::now() - t0;
    std::unique_ptr<vornak::Undamped> undamped;
    if (fit.end != vornak::FitEnd::kConverged)
      undamped = std::make_unique<vornak::Undamped>(
          vornak::undamped_covariance(*s, *s, *s, fit.p.data(), fit.p.data()));
    std::vector<vornak::Curve> curves;
    const bool curves_made = vornak::model_curves(*s, fit.p.data(), curves);
    const vornak::IntegrationCheck check = vornak::check_integration(*s, *s, fit.p.data(), fit.ss);
    const vornak::FitStatistics stats = vornak::fit_statistics(*s, *s, fit, undamped.get());
    state.ResumeTiming();
    const Clock::time_point t1 = Clock::now();
    const vornak::Bands bands =
        vornak::linear_bands(*s, *s, *s, fit, stats, curves_made ? &curves : nullptr,
                             check.base_made ? &check.calc : nullptr);
    bands_time += Clock::now() - t1;
    made = made && bands.made;
    benchmark::DoNotOptimize(bands.points.data());
  }
  if (!made) state.SkipWithError("the bands were not made");
  state.counters["x_fit"] =
      std::chrono::duration<double>(bands_time) / std::chrono::duration<double>(fit_time);
  state.counters["fit_ms"] = std::chrono::duration<double, std::milli>(fit_time).count() /
                             static_cast<double>(state.iterations());
}

// The passes that the threshold decides on, at range(0) Gill steps per pass
// and range(1) threads: ten conditions of equal length with one data point
// each (range(2) = 0: one integration, the base or a trial; 1: the
// sensitivity pass, six integrations of a sixth of the steps each).
void BM_pass(benchmark::State& state) {
  const long long steps = state.range(0);
  const bool sensitivities = state.range(2) == 1;
  auto s = make_state(1);
  const int nc = 10;
  const long long per_condition = steps / nc / (sensitivities ? s->n : 1);
  s->threads = static_cast<int>(state.range(1));
  s->par_min_steps = 0;
  s->par_min_solve = 0;
  s->nc = nc;
  s->nt = nc;
  s->pnt[0] = 0;
  for (int k = 1; k <= nc; ++k) {
    s->pnt[k] = 1;
    s->nn[k] = per_condition > 0 ? per_condition : 1;
  }
  s->stepat.assign(nc + 2, 0);
  for (int k = 1; k <= nc; ++k) s->stepat[k] = (k - 1) * s->nn[k];
  for (int a = 1; a <= s->m; ++a) s->calc[a].assign(nc + 2, 0.0);
  for (int i = 1; i <= s->nx; ++i) s->ybase[i].assign(nc + 1, 0.0);
  Table wt(21), sens(21), keep(21);
  for (int i = 1; i <= s->nx; ++i) wt[i].assign(nc + 1, 1.0);
  s->tn = nc * s->nx;
  for (int r = 0; r <= s->n; ++r) sens[r].assign(s->tn + 1, 0.0);
  s->lsm = 1;
  vornak::rkg(*s, s->calc, s->stepat);
  for (auto _ : state) {
    if (sensitivities) {
      vornak::jacobian(*s, s->stepat, s->calc, s->ybase, s->p.data(), sens, keep, wt);
    } else {
      vornak::rkg(*s, s->calc, s->stepat);
    }
    benchmark::ClobberMemory();
  }
}

// An example answer script through the whole program in a scratch copy of
// its folder; range(0) indexes kExamples, range(1) = 1: VORNAK_THREADS=1,
// 0: the default.
const char* const kExamples[] = {
#if defined(VORNAK_BENCH_BINDING)
    "binding/binding_mq.ans", "binding/binding_gn.ans",
#else
    "exchange/exchange_gn.ans", "exchange/exchange_mq.ans",
#endif
};

void BM_example(benchmark::State& state) {
  const std::string script = kExamples[state.range(0)];
  const std::string folder = script.substr(0, script.find('/'));
  char scratch[] = "/tmp/vornak_bench_XXXXXX";
  if (mkdtemp(scratch) == nullptr) {
    state.SkipWithError("no scratch folder");
    return;
  }
  const std::string work = std::string(scratch) + "/" + folder;
  const std::string copy = "cp -r '" + kExamplesDir + "/" + folder + "' '" + scratch + "'";
  if (std::system(copy.c_str()) != 0) {
    state.SkipWithError("cannot copy the example");
    return;
  }
  std::ifstream in(kExamplesDir + "/" + script);
  std::stringstream text;
  text << in.rdbuf();
  const std::string answers = text.str();
  char here[4096];
  if (getcwd(here, sizeof here) == nullptr) here[0] = '\0';
  if (state.range(1) == 1) {
    setenv("VORNAK_THREADS", "1", 1);
  } else {
    unsetenv("VORNAK_THREADS");
  }
  {
    QuietStdout quiet;
    for (auto _ : state) {
      if (chdir(work.c_str()) != 0) break;
      vornak::Input input(answers);
      benchmark::DoNotOptimize(vornak::run_program(input, bench::model()));
    }
  }
  unsetenv("VORNAK_THREADS");
  if (here[0] != '\0' && chdir(here) != 0) state.SkipWithError("cannot return");
  std::system(("rm -rf '" + std::string(scratch) + "'").c_str());
}

void thread_counts(benchmark::internal::Benchmark* b) {
  for (int lsm : {1, 2})
    for (int t : {1, 2, 4, 8, kAllThreads}) b->Args({lsm, t});
}

void pass_sizes(benchmark::internal::Benchmark* b) {
  for (int pass : {0, 1})
    for (long long steps : {256, 1024, 2048, 4096, 8192, 16384, 65536})
      for (int t : {1, kAllThreads}) b->Args({steps, t, pass});
}

// The least time of the repetitions: on a shared machine the other work
// only ever adds to a run.
double least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_rkg)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", least);
BENCHMARK(BM_minimal)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", least);
BENCHMARK(BM_lockstep)
    ->DenseRange(1, 8)
    ->ArgName("K")
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", least);
#if defined(VORNAK_BENCH_BINDING)
BENCHMARK(BM_long_pass)
    ->Args({1, 1, 0})
    ->Args({1, 1, 1})
    ->Args({2, 1, 2})
    ->Args({5, 1, 0})
    ->Args({5, 1, 5})
    ->Args({6, 1, 0})
    ->Args({6, 1, 3})
    ->Args({6, 1, 6})
    ->Args({7, 1, 0})
    ->Args({7, 1, 7})
    ->Args({6, kAllThreads, 0})
    ->Args({7, kAllThreads, 0})
    ->ArgNames({"trajectories", "threads", "width"})
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", least);
#endif
BENCHMARK(BM_jacobian)->Arg(1)->Arg(2)->ArgName("lsm")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sum)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_gram_schmidt)
    ->Args({2000, 1})
    ->Args({307200, 1})
    ->Args({307200, 2})
    ->Args({307200, 4})
    ->Args({307200, kAllThreads})
    ->ArgNames({"tn", "threads"})
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", least);
BENCHMARK(BM_solver_group)
    ->DenseRange(1, 7)
    ->ArgName("K")
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", least);
BENCHMARK(BM_fit_peer)
    ->ArgsProduct({{1, 2}, {1, kAllThreads}})
    ->ArgNames({"lsm", "threads"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bands)
    ->ArgsProduct({{0, 1}, {1, 2}, {1, kAllThreads}})
    ->ArgNames({"problem", "lsm", "threads"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fit)->Apply(thread_counts)->ArgNames({"lsm", "threads"})->Unit(benchmark::kMillisecond);
#if defined(VORNAK_BENCH_BINDING)
BENCHMARK(BM_fit_long)
    ->Apply(thread_counts)
    ->ArgNames({"lsm", "threads"})
    ->Unit(benchmark::kMillisecond);
#endif
#if defined(VORNAK_BENCH_BINDING)
BENCHMARK(BM_profile)
    ->ArgsProduct({{1, 2}, {1, 2, kAllThreads}})
    ->ArgNames({"lsm", "threads"})
    ->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_pass)->Apply(pass_sizes)->ArgNames({"steps", "threads", "sens"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_example)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->ArgNames({"script", "one_thread"})
    ->Unit(benchmark::kMillisecond);

// The thread table: wall and processor time of whole fits, one thread
// against the default count, from runs that alternate between the two;
// medians.  The processor time is the whole process's (getrusage), every
// thread of the pool counted.
double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

struct Cost {
  double wall = 0;  // seconds
  double cpu = 0;   // seconds
};

template <typename Run>
Cost cost_of(const Run& run) {
  const double cpu0 = cpu_seconds();
  const Clock::time_point start = Clock::now();
  run();
  return {std::chrono::duration<double>(Clock::now() - start).count(), cpu_seconds() - cpu0};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0 : n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One fit of the table: runs it with `threads` threads.
struct TableFit {
  std::string name;
  std::function<void(int threads)> run;
  double target_speedup;  // the least default speed-up asked for (0: only no loss)
};

// A fit of a bench problem (dir/problem.txt and .setup), Marquardt.
TableFit problem_fit(const std::string& name, const std::string& dir, const std::string& problem,
                     double target) {
  auto setup = std::make_shared<bench::Setup>(bench::read_setup(dir, problem));
  auto s = std::shared_ptr<State>(make_state(2, dir, problem).release());
  return {name,
          [s, setup](int threads) {
            s->threads = threads;
            bench::restart(*s, *setup);
            vornak::Input answers(std::string("2\n"));
            QuietStdout quiet;
            vornak::estimate(*s, answers);
          },
          target};
}

// An example answer script through the whole program, in a scratch copy
// of its folder, with VORNAK_THREADS set to the count.
TableFit example_fit(const std::string& script) {
  const std::string folder = script.substr(0, script.find('/'));
  auto scratch = std::make_shared<std::string>("/tmp/vornak_table_XXXXXX");
  if (mkdtemp(scratch->data()) == nullptr) std::abort();
  const std::string copy = "cp -r '" + kExamplesDir + "/" + folder + "' '" + *scratch + "'";
  if (std::system(copy.c_str()) != 0) std::abort();
  std::ifstream in(kExamplesDir + "/" + script);
  std::stringstream text;
  text << in.rdbuf();
  auto answers = std::make_shared<std::string>(text.str());
  const std::string work = *scratch + "/" + folder;
  return {"example " + script,
          [answers, work](int threads) {
            char here[4096];
            if (getcwd(here, sizeof here) == nullptr || chdir(work.c_str()) != 0) std::abort();
            setenv("VORNAK_THREADS", std::to_string(threads).c_str(), 1);
            {
              QuietStdout quiet;
              vornak::Input input(*answers);
              vornak::run_program(input, bench::model());
            }
            unsetenv("VORNAK_THREADS");
            if (chdir(here) != 0) std::abort();
          },
          0};
}

std::vector<TableFit> table_fits() {
  std::vector<TableFit> fits;
  for (const char* script :
#if defined(VORNAK_BENCH_BINDING)
       {"binding/binding_mq.ans", "binding/binding_gn.ans", "binding/binding_sim.ans"}
#else
       {"exchange/exchange_gn.ans", "exchange/exchange_mq.ans", "exchange/exchange_sim.ans"}
#endif
  )
    fits.push_back(example_fit(script));
#if defined(VORNAK_BENCH_BINDING)
  // The three-condition fit keeps at least 2x on 15 cores; the large and
  // the long fit their scaling.
  const int p = kAllThreads;
  fits.push_back(problem_fit("binding, 3 conditions, 60 residuals", kDir, "binding_three",
                             p >= 15 ? 2.0 : 0));
  fits.push_back(problem_fit("binding_large, 10 conditions, 6,000 residuals", kDir,
                             "binding_large", 0.6 * std::min(p, 10)));
  fits.push_back(problem_fit("binding_long, 1 condition, 307,200 residuals", kLongDir,
                             "binding_long", 0.5 * std::min(p, 6)));
#else
  fits.push_back(problem_fit("exchange, 2 conditions, 120 residuals", kDir, "exchange_two", 0));
  fits.push_back(problem_fit("exchange_large, 10 conditions, 6,000 residuals", kDir,
                             "exchange_large", 0.6 * std::min(kAllThreads, 10)));
#endif
  return fits;
}

// Busy loops in child processes, one on each of the first `count`
// processors of the mask, until stop().
class BusyCores {
 public:
  explicit BusyCores(int count) {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    sched_getaffinity(0, sizeof mask, &mask);
    for (int cpu = 0; cpu < CPU_SETSIZE && static_cast<int>(children_.size()) < count; ++cpu) {
      if (!CPU_ISSET(cpu, &mask)) continue;
      const pid_t pid = fork();
      if (pid == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
      }
      if (pid > 0) children_.push_back(pid);
    }
  }
  ~BusyCores() {
    for (pid_t pid : children_) kill(pid, SIGKILL);
    for (pid_t pid : children_) waitpid(pid, nullptr, 0);
  }
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;
  int count() const { return static_cast<int>(children_.size()); }

 private:
  std::vector<pid_t> children_;
};

// Alternating runs of every fit at one thread and at the default count
// (the processors available), for about `seconds` per fit.
void print_thread_table(const std::vector<TableFit>& fits, const char* title, double seconds) {
  const int def = kAllThreads;
  std::printf("\n%s: one thread against the default of %d threads, medians of alternating runs\n",
              title, def);
  std::printf("  %-48s %9s %9s %7s %9s %9s %7s  %s\n", "fit", "wall 1", "wall def", "speedup",
              "cpu 1", "cpu def", "cpu x", "targets");
  for (const TableFit& fit : fits) {
    fit.run(1);  // warm up: first-touch of the tables, the page cache
    const Cost first = cost_of([&] { fit.run(1); });
    int rounds = static_cast<int>(seconds / (2 * std::max(first.wall, 1e-4)));
    rounds = std::max(3, std::min(rounds, 41));
    std::vector<double> w1, wd, c1, cd;
    for (int r = 0; r < rounds; ++r) {
      const Cost one = cost_of([&] { fit.run(1); });
      const Cost all = cost_of([&] { fit.run(def); });
      w1.push_back(one.wall);
      c1.push_back(one.cpu);
      wd.push_back(all.wall);
      cd.push_back(all.cpu);
    }
    const double wall1 = median(w1), walld = median(wd), cpu1 = median(c1), cpud = median(cd);
    const double speedup = wall1 / walld, cpu_ratio = cpud / std::max(cpu1, 1e-9);
    std::string verdict = speedup >= 1 / 1.1 ? "no slower: met" : "no slower: MISSED";
    verdict += cpu_ratio <= 2 ? ", cpu <= 2x: met" : ", cpu <= 2x: MISSED";
    if (fit.target_speedup > 0) {
      char t[64];
      std::snprintf(t, sizeof t, ", >= %.2fx: %s", fit.target_speedup,
                    speedup >= fit.target_speedup ? "met" : "MISSED");
      verdict += t;
    }
    std::printf("  %-48s %7.2fms %7.2fms %6.2fx %7.2fms %7.2fms %6.2fx  %s (%d rounds)\n",
                fit.name.c_str(), 1e3 * wall1, 1e3 * walld, speedup, 1e3 * cpu1, 1e3 * cpud,
                cpu_ratio, verdict.c_str(), rounds);
    std::fflush(stdout);
  }
}

// The break-even of each kind of pass: the smallest pass that is faster on
// t threads than on one, at t = 2 and t = all processors, every pass forced
// parallel on a team of t.  Medians of alternating runs.
void print_break_even() {
  auto s = make_state(1);
  const int nc = 10;
  std::printf("\nBreak-even of a parallel pass (1 thread / t threads, us; medians):\n");
  std::vector<int> teams = {2};
  if (kAllThreads > 2) teams.push_back(kAllThreads);
  for (int kind = 0; kind < 3; ++kind) {
    for (int team : teams) {
      const char* name = kind == 0   ? "integration (steps)"
                         : kind == 1 ? "sensitivities (steps)"
                                     : "solver pivot (elements)";
      std::printf("  %-24s t=%-3d", name, team);
      long long even = -1;
      const std::vector<long long> sizes =
          kind < 2 ? std::vector<long long>{256, 512, 1024, 2048, 4096, 8192, 16384, 65536}
                   : std::vector<long long>{6000, 12000, 24000, 48000, 96000, 192000, 384000};
      for (long long size : sizes) {
        std::function<void(int)> pass;
        Table wt(21), sens(21), keep(21);
        auto g = std::make_unique<State>();
        Table design(21), work(21);
        if (kind < 2) {
          // Ten conditions of equal length, one data point each.
          const bool columns = kind == 1;
          const long long per = std::max(1LL, size / nc / (columns ? s->n : 1));
          s->nc = nc;
          s->nt = nc;
          for (int k = 1; k <= nc; ++k) {
            s->pnt[k] = 1;
            s->nn[k] = per;
          }
          s->stepat.assign(nc + 2, 0);
          for (int k = 1; k <= nc; ++k) s->stepat[k] = (k - 1) * per;
          for (int a = 1; a <= s->m; ++a) s->calc[a].assign(nc + 2, 0.0);
          for (int i = 1; i <= s->nx; ++i) s->ybase[i].assign(nc + 1, 0.0);
          for (int i = 1; i <= s->nx; ++i) wt[i].assign(nc + 1, 1.0);
          s->tn = nc * s->nx;
          for (int r = 0; r <= s->n; ++r) sens[r].assign(s->tn + 1, 0.0);
          s->lsm = 1;
          s->par_min_steps = 0;
          s->par_min_solve = 0;
          pass = [&, columns](int threads) {
            s->threads = threads;
            if (columns) {
              vornak::jacobian(*s, s->stepat, s->calc, s->ybase, s->p.data(), sens, keep, wt);
            } else {
              vornak::rkg(*s, s->calc, s->stepat);
            }
          };
        } else {
          // n = 6 columns of size / 6 elements.
          g->n = 6;
          g->tn = static_cast<int>(size / 6);
          g->par_min_solve = 0;
          std::mt19937_64 draw(12345);
          std::uniform_real_distribution<double> uniform(-1.0, 1.0);
          for (int r = 0; r <= g->n; ++r) {
            design[r].assign(g->tn + 1, 0.0);
            for (int e = 1; e <= g->tn; ++e) design[r][e] = uniform(draw);
          }
          work = design;
          pass = [&](int threads) {
            g->threads = threads;
            for (int r = 0; r <= g->n; ++r)
              std::copy(design[r].begin(), design[r].end(), work[r].begin());
            vornak::gram_schmidt(*g, g->n, g->tn, work, g->dp.data(), g->cov, g->perm.data());
          };
        }
        pass(1);
        const Cost first = cost_of([&] { pass(1); });
        const int rounds = std::max(5, std::min(201, static_cast<int>(0.2 / std::max(first.wall, 1e-6))));
        std::vector<double> one, many;
        for (int r = 0; r < rounds; ++r) {
          one.push_back(cost_of([&] { pass(1); }).wall);
          many.push_back(cost_of([&] { pass(team); }).wall);
        }
        const double a = median(one), b = median(many);
        std::printf(" %lld:%.0f/%.0f", size, 1e6 * a, 1e6 * b);
        if (b < a && even < 0) even = size;
        if (b >= a) even = -1;
      }
      std::printf("\n  %-24s       break-even %lld, %lld per thread (in use: %lld)\n", "", even,
                  even > 0 ? even / team : -1,
                  kind < 2 ? vornak::kParMinSteps : vornak::kParMinSolve);
      std::fflush(stdout);
    }
  }
}

// Peak heap and resident size of one whole fit, set-up included, against
// the bytes of its tables.
struct Memory {
  std::size_t tables = 0;      // obs, wt, ybase, calc, stepat, sens, sens_keep
  std::size_t peak = 0;        // highest heap above the start, set-up and fit
  std::size_t fit_growth = 0;  // highest heap during the fit above its start
  long rss_kib = 0;            // growth of the peak resident size
};

long max_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

Memory measure_fit_memory(int lsm) {
  Memory mem;
  const long rss_before = max_rss_kib();
  const std::size_t base = bench::heap_in_use();
  bench::reset_heap_peak();
  {
    auto s = make_state(lsm);
    mem.tables = bench::table_bytes(*s);
    const std::size_t at_fit = bench::heap_in_use();
    const std::size_t peak_setup = bench::heap_peak();
    bench::reset_heap_peak();
    {
      QuietStdout quiet;
      vornak::Input answers(std::string("2\n"));
      vornak::estimate(*s, answers);
    }
    mem.fit_growth = bench::heap_peak() - at_fit;
    mem.peak = std::max(peak_setup, bench::heap_peak()) - base;
  }
  mem.rss_kib = max_rss_kib() - rss_before;
  return mem;
}

// The console table, and the medians (or single runs) kept for the summary.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool least = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
      if (run.run_type == Run::RT_Aggregate && !median && !least) continue;
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      if (least) {
        least_[name] = run;
        continue;
      }
      if (median || !medians_.count(name)) medians_[name] = run;
    }
  }
  const Run* find(const std::string& name) const {
    auto it = medians_.find(name);
    return it == medians_.end() ? nullptr : &it->second;
  }
  // The least of the repetitions where it was computed, else as find.
  const Run* find_least(const std::string& name) const {
    auto it = least_.find(name);
    return it == least_.end() ? find(name) : &it->second;
  }

 private:
  std::map<std::string, Run> medians_;
  std::map<std::string, Run> least_;
};

double counter(const benchmark::BenchmarkReporter::Run& run, const char* name) {
  auto it = run.counters.find(name);
  return it == run.counters.end() ? 0 : it->second.value;
}

void run_thread_tables() {
  const std::vector<TableFit> fits = table_fits();
  print_thread_table(fits, "Thread table, idle machine", 1.5);
  {
    BusyCores busy(kAllThreads / 2);
    char title[96];
    std::snprintf(title, sizeof title, "Thread table beside %d busy cores", busy.count());
    print_thread_table(fits, title, 1.5);
  }
  print_break_even();
}

}  // namespace

int main(int argc, char** argv) {
  // --threads_table: only the thread table (idle and beside busy cores) and
  // the break-even of the passes, without the Google Benchmark runs.
  // --break_even: only the break-even of the passes.
  bool table_only = false, break_even_only = false;
  for (int i = 1; i < argc; ++i) {
    const bool even = std::strcmp(argv[i], "--break_even") == 0;
    if (even || std::strcmp(argv[i], "--threads_table") == 0) {
      table_only = !even;
      break_even_only = even;
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      break;
    }
  }
  benchmark::Initialize(&argc, argv);
  vornak::pool::start(kAllThreads);
  if (table_only) {
    run_thread_tables();
    return 0;
  }
  if (break_even_only) {
    print_break_even();
    return 0;
  }
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const Memory gn = measure_fit_memory(1);
  const Memory mq = measure_fit_memory(2);

  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);

  std::printf("\nSummary, %s model (medians when repeated), %d hardware threads:\n",
              bench::kModel, kAllThreads);
  const auto* rkg = collector.find("BM_rkg");
  const auto* limit = collector.find("BM_minimal");
  if (rkg != nullptr && limit != nullptr) {
    std::printf("  rkg %.2f ns/step, minimal loop %.2f ns/step: ratio %.3f (target <= 1.3)\n",
                counter(*rkg, "step") * 1e9, counter(*limit, "step") * 1e9,
                rkg->GetAdjustedRealTime() / limit->GetAdjustedRealTime());
  }
  // Lockstep groups against one trajectory's minimal loop and the x87
  // floor: one arithmetic instruction per cycle, the step's divisions and
  // the store and reload behind every rounding ignored.
  const auto* minimal = collector.find_least("BM_minimal");
  if (minimal != nullptr) {
    const double clock = benchmark::CPUInfo::Get().cycles_per_second;
    const double floor_ns = bench::kX87OpsPerStep / clock * 1e9;
    const double alone = counter(*minimal, "step") * 1e9;
    std::printf("  lockstep, ns per trajectory-step (least of the repetitions); minimal loop %.1f,"
                " x87 floor %.1f (%d operations at %.2f GHz):\n",
                alone, floor_ns, bench::kX87OpsPerStep, clock / 1e9);
    std::printf("    K    ns   / minimal   / floor\n");
    for (int k = 1; k <= vornak::kMaxLockstep; ++k) {
      const auto* run = collector.find_least("BM_lockstep/K:" + std::to_string(k));
      if (run == nullptr) continue;
      const double ns = counter(*run, "step") * 1e9;
      std::printf("    %d %7.1f %9.3f %9.2f\n", k, ns, ns / alone, ns / floor_ns);
    }
    std::printf("    (targets: exchange <= 0.75, binding <= 0.55 of the minimal loop)\n");
  }
  // A pivot's passes over groups of columns against the x87 floor, as above.
  if (collector.find_least("BM_solver_group/K:1") != nullptr) {
    const double clock = benchmark::CPUInfo::Get().cycles_per_second;
    const double floor_ns = kX87OpsPerPivotElement / clock * 1e9;
    std::printf("  solver pivot, ns per element and column (least of the repetitions), tn = %d;"
                " x87 floor %.2f (%d operations at %.2f GHz):\n",
                kLongElements, floor_ns, kX87OpsPerPivotElement, clock / 1e9);
    std::printf("    K    ns   / K=1   / floor\n");
    const double alone = counter(*collector.find_least("BM_solver_group/K:1"), "element") * 1e9;
    for (int k = 1; k <= 7; ++k) {
      const auto* run = collector.find_least("BM_solver_group/K:" + std::to_string(k));
      if (run == nullptr) continue;
      const double ns = counter(*run, "element") * 1e9;
      std::printf("    %d %7.2f %7.3f %7.2f\n", k, ns, ns / alone, ns / floor_ns);
    }
  }
  for (const char* fit : {"BM_fit/lsm:1/threads:1", "BM_fit/lsm:2/threads:1"}) {
    const auto* run = collector.find(fit);
    if (run == nullptr) continue;
    std::printf("  %s: %.1f ms, %.0f integrations, %.1f%% of the time in rkg (target >= 90%%)\n",
                fit, run->GetAdjustedRealTime(), counter(*run, "integrations"),
                100 * counter(*run, "in_rkg"));
  }
  // The bands against the fit, at one thread and at the default.
  for (int problem : {0, 1})
    for (int lsm : {1, 2})
      for (int t : {1, kAllThreads}) {
        const std::string name = "BM_bands/problem:" + std::to_string(problem) +
                                 "/lsm:" + std::to_string(lsm) + "/threads:" + std::to_string(t);
        const auto* run = collector.find(name);
        if (run == nullptr) continue;
        std::printf("  bands of the %s problem, %s, %d threads: %.2f ms, %.3f x the fit's "
                    "%.1f ms (target <= 0.3 at the default)\n",
                    problem == 0 ? "peer-sized" : "bench",
                    lsm == 1 ? "Damping Gauss-Newton" : "Marquardt", t, run->GetAdjustedRealTime(),
                    counter(*run, "x_fit"), counter(*run, "fit_ms"));
      }
#if defined(VORNAK_BENCH_BINDING)
  // Profiles of every parameter against the fit on one thread.
  for (int lsm : {1, 2}) {
    for (int t : {1, 2, kAllThreads}) {
      const std::string name =
          "BM_profile/lsm:" + std::to_string(lsm) + "/threads:" + std::to_string(t);
      const auto* run = collector.find(name);
      if (run == nullptr) continue;
      const int cores = t < 12 ? t : 12;
      std::printf("  profiles of %.0f parameters, %s, %d threads: %.1f ms, %.1f x the fit on one "
                  "thread (target <= %.0f at %d cores)\n",
                  counter(*run, "parameters"), lsm == 1 ? "Damping Gauss-Newton" : "Marquardt",
                  t, run->GetAdjustedRealTime(), counter(*run, "x_fit"), 240.0 / cores, t);
      std::printf("    their band of %.0f points: +%.2f%% of the profiles' time (target <= 10%%)\n",
                  counter(*run, "band_points"), 100 * counter(*run, "band_x"));
    }
  }
#endif
  // Whole fits against the threads: speedup, ideal, target.
  const struct {
    const char* bench;
    const char* what;
    int tasks;       // independent integrations of a sensitivity pass
    double factor;   // target speedup = factor * min(P, tasks)
  } scaling[] = {{"BM_fit", "bench problem", 10, 0.6}, {"BM_fit_long", "long problem", 6, 0.5}};
  for (const auto& sc : scaling) {
    for (int lsm : {1, 2}) {
      const std::string base = std::string(sc.bench) + "/lsm:" + std::to_string(lsm);
      const auto* one = collector.find(base + "/threads:1");
      if (one == nullptr) continue;
      std::printf("  %s fit of the %s:\n", lsm == 1 ? "Damping Gauss-Newton" : "Marquardt",
                  sc.what);
      std::printf("    threads   time ms   speedup   ideal   target\n");
      for (int t : {1, 2, 4, 8, kAllThreads}) {
        const auto* run = collector.find(base + "/threads:" + std::to_string(t));
        if (run == nullptr) continue;
        const double speedup = one->GetAdjustedRealTime() / run->GetAdjustedRealTime();
        std::printf("    %7d %9.1f %9.2f %7d %8.2f\n", t, run->GetAdjustedRealTime(), speedup, t,
                    sc.factor * std::min(t, sc.tasks));
      }
    }
  }
  // The parallel threshold: the smallest pass that gains from the threads.
  for (int pass : {0, 1}) {
    std::printf("  %s at 1 / %d threads (us):", pass == 0 ? "integration" : "sensitivity pass",
                kAllThreads);
    long long even = -1;
    for (long long steps : {256, 1024, 2048, 4096, 8192, 16384, 65536}) {
      const std::string name = "BM_pass/steps:" + std::to_string(steps);
      const auto* one = collector.find(name + "/threads:1/sens:" + std::to_string(pass));
      const auto* all = collector.find(name + "/threads:" + std::to_string(kAllThreads) +
                                       "/sens:" + std::to_string(pass));
      if (one == nullptr || all == nullptr) continue;
      std::printf(" %lld steps %.0f/%.0f", steps, one->GetAdjustedRealTime(),
                  all->GetAdjustedRealTime());
      if (even < 0 && all->GetAdjustedRealTime() < one->GetAdjustedRealTime()) even = steps;
    }
    std::printf("; threads gain from %lld steps (threshold in use %lld)\n", even,
                vornak::kParMinSteps);
  }
  for (int script = 0; script < 2; ++script) {
    const std::string name = "BM_example/script:" + std::to_string(script);
    const auto* one = collector.find(name + "/one_thread:1");
    const auto* all = collector.find(name + "/one_thread:0");
    if (one == nullptr || all == nullptr) continue;
    std::printf("  example %s: %.2f ms at 1 thread, %.2f ms at the default (%d threads)\n",
                kExamples[script], one->GetAdjustedRealTime(), all->GetAdjustedRealTime(),
                kAllThreads);
  }
  const struct {
    const char* name;
    const Memory& mem;
  } fits[] = {{"Damping Gauss-Newton", gn}, {"Marquardt", mq}};
  for (const auto& f : fits) {
    std::printf(
        "  %s fit: tables %zu bytes; peak heap %zu bytes = %.2f x tables (target <= 2), "
        "of which the fit itself %zu; peak RSS grew %ld KiB\n",
        f.name, f.mem.tables, f.mem.peak,
        static_cast<double>(f.mem.peak) / static_cast<double>(f.mem.tables), f.mem.fit_growth,
        f.mem.rss_kib);
  }
  run_thread_tables();
  benchmark::Shutdown();
  return 0;
}
