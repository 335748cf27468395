// Cost of a fit of the large problem of one model, step by step.
//
// Built once per model (the model is linked in, as in the programs).  Each
// program measures one rkg call, the same integration as a minimal loop
// (the limit), jacobian, gram_schmidt at tn = 2000 and n = 6, sum, and a
// whole Damping Gauss-Newton and Marquardt fit through vornak::estimate with
// the number of integrations it made and the share of its time spent in
// them.  After the table of Google Benchmark it prints a summary: the rkg /
// limit ratio, the integration share of each fit, and the peak heap of each
// fit against the size of its tables.
//
// The integrations of a fit are counted by wrapping rkg at link time
// (-Wl,--wrap): calls from jacobian and from the estimation loop reach
// __wrap_ below, which times them; the production rkg is untouched, and the
// rkg benchmark calls it directly through __real_.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/heap_count.h"
#include "bench/problem.h"
#include "driver/estimate.h"
#include "console/input.h"
#include "core/state.h"
#include "engine/error.h"
#include "engine/gram_schmidt.h"
#include "engine/jacobian.h"
#include "engine/rkg.h"
#include "engine/sum.h"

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

// vornak::rkg(State&, Table&, const std::vector<long long>&), wrapped.
#define RKG_SYMBOL _ZN6vornak3rkgERNS_5StateERSt6vectorIS2_IdSaIdEESaIS4_EERKS2_IxSaIxEE
#define PASTE2(a, b) a##b
#define PASTE(a, b) PASTE2(a, b)
extern "C" void PASTE(__real_, RKG_SYMBOL)(State&, Table&, const std::vector<long long>&);

namespace {

struct RkgTally {
  long long calls = 0;
  Clock::duration time{};
} tally;

}  // namespace

extern "C" void PASTE(__wrap_, RKG_SYMBOL)(State& s, Table& calc,
                                           const std::vector<long long>& stepat) {
  const Clock::time_point start = Clock::now();
  PASTE(__real_, RKG_SYMBOL)(s, calc, stepat);
  tally.time += Clock::now() - start;
  ++tally.calls;
}

namespace {

const std::string kDir = VORNAK_BENCH_DIR;

void production_rkg(State& s) { PASTE(__real_, RKG_SYMBOL)(s, s.calc, s.stepat); }

std::unique_ptr<State> make_state(int lsm) {
  auto s = std::make_unique<State>();
  bench::load_problem(*s, kDir, bench::kModel, lsm);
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
  production_rkg(*s);
  double x[21] = {};
  bench::minimal_rkg(*s, x);
  if (std::memcmp(x + 1, s->x + 1, sizeof(double) * s->m) != 0) {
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

void BM_jacobian(benchmark::State& state) {
  auto s = make_state(static_cast<int>(state.range(0)));
  const long long steps = bench::steps_per_integration(*s) * s->n;
  production_rkg(*s);
  for (auto _ : state) {
    // The cost does not depend on calc at the call, only its values do.
    vornak::jacobian(*s, s->stepat, s->calc, s->ybase, s->pold, s->sens, s->sens_keep, s->wt);
    benchmark::ClobberMemory();
  }
  state.counters["step"] = per_step(static_cast<double>(steps * state.iterations()));
}

void BM_sum(benchmark::State& state) {
  auto s = make_state(1);
  production_rkg(*s);
  for (auto _ : state) benchmark::DoNotOptimize(vornak::sum(*s, s->obs, s->sens, s->calc, s->wt));
}

// A design matrix of tn = 2000 residuals and n = 6 well-conditioned
// columns, drawn with a fixed seed.
void BM_gram_schmidt(benchmark::State& state) {
  auto s = std::make_unique<State>();
  s->n = 6;
  s->tn = 2000;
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
    rank = vornak::gram_schmidt(*s, work, s->dp, s->cov, s->perm);
    benchmark::ClobberMemory();
  }
  if (rank != s->n) state.SkipWithError("the random design matrix lost rank");
}

// A whole fit: range(0) is the job type, 1 Damping Gauss-Newton, 2 Marquardt.
void BM_fit(benchmark::State& state) {
  const int lsm = static_cast<int>(state.range(0));
  const bench::Setup setup = bench::read_setup(kDir, bench::kModel);
  auto s = make_state(lsm);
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
  state.counters["integrations"] = static_cast<double>(tally.calls) / fits;
  state.counters["in_rkg"] =
      std::chrono::duration<double>(tally.time) / std::chrono::duration<double>(fit_time);
  state.counters["loops"] = s->loop - 1;
  state.counters["ss"] = s->ss;
}

BENCHMARK(BM_rkg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_minimal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_jacobian)->Arg(1)->Arg(2)->ArgName("lsm")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sum)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_gram_schmidt)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_fit)->Arg(1)->Arg(2)->ArgName("lsm")->Unit(benchmark::kMillisecond);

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
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      if (median || !medians_.count(name)) medians_[name] = run;
    }
  }
  const Run* find(const std::string& name) const {
    auto it = medians_.find(name);
    return it == medians_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, Run> medians_;
};

double counter(const benchmark::BenchmarkReporter::Run& run, const char* name) {
  auto it = run.counters.find(name);
  return it == run.counters.end() ? 0 : it->second.value;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const Memory gn = measure_fit_memory(1);
  const Memory mq = measure_fit_memory(2);

  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);

  std::printf("\nSummary, %s model (medians when repeated):\n", bench::kModel);
  const auto* rkg = collector.find("BM_rkg");
  const auto* limit = collector.find("BM_minimal");
  if (rkg != nullptr && limit != nullptr) {
    std::printf("  rkg %.2f ns/step, minimal loop %.2f ns/step: ratio %.3f (target <= 1.3)\n",
                counter(*rkg, "step") * 1e9, counter(*limit, "step") * 1e9,
                rkg->GetAdjustedRealTime() / limit->GetAdjustedRealTime());
  }
  for (const char* fit : {"BM_fit/lsm:1", "BM_fit/lsm:2"}) {
    const auto* run = collector.find(fit);
    if (run == nullptr) continue;
    std::printf("  %s: %.1f ms, %.0f integrations, %.1f%% of the time in rkg (target >= 90%%)\n",
                fit, run->GetAdjustedRealTime(), counter(*run, "integrations"),
                100 * counter(*run, "in_rkg"));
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
  benchmark::Shutdown();
  return 0;
}
