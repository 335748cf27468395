// The thread count and the parallel thresholds, from the environment.
#include "driver/threads.h"

#ifdef _OPENMP
#include <omp.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/messages.h"

namespace vornak {

namespace {

// The whole number that `text` spells (decimal digits only), when it lies
// in [least, LLONG_MAX]; otherwise false.
bool whole_number(const char* text, long long least, long long* value) {
  if (text[0] < '0' || text[0] > '9') return false;
  for (const char* c = text; *c != '\0'; ++c)
    if (*c < '0' || *c > '9') return false;
  errno = 0;
  const long long v = std::strtoll(text, nullptr, 10);
  if (errno == ERANGE || v < least) return false;
  *value = v;
  return true;
}

// The processors this process may run on.  Built without OpenMP (the fuzz
// targets), the passes run their tasks in order, and the count only decides
// which of them are split into tasks.
int hardware_threads() {
#ifdef _OPENMP
  const int n = omp_get_num_procs();
#else
  const int n = static_cast<int>(std::thread::hardware_concurrency());
#endif
  return n > 0 ? n : 1;
}

}  // namespace

void configure_threads(State& s) {
  const int hardware = hardware_threads();
  s.threads = hardware;
  if (const char* text = std::getenv("VORNAK_THREADS")) {
    long long v = 0;
    if (whole_number(text, 1, &v)) {
      s.threads = v > INT_MAX ? INT_MAX : static_cast<int>(v);
    } else {
      std::fprintf(stderr, msg::kBadThreads, text, hardware);
    }
  }
  if (const char* text = std::getenv("VORNAK_PAR_MIN_STEPS")) {
    long long v = 0;
    if (whole_number(text, 0, &v)) {
      s.par_min_steps = v;
      // The solver's threshold keeps its ratio to the integrations'.
      const long double ratio = static_cast<long double>(kParMinSolve) / kParMinSteps;
      const long double solve = ratio * v;
      s.par_min_solve = solve >= LLONG_MAX ? LLONG_MAX : static_cast<long long>(solve);
    } else {
      std::fprintf(stderr, msg::kBadParMinSteps, text, kParMinSteps);
    }
  }
}

}  // namespace vornak
