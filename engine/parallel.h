// Independent tasks on the thread pool (OpenMP).
//
// A pass is a set of tasks that write into slots of their own, chosen by
// index, so the result does not depend on the schedule.  A task never prints
// and never lets an exception out: a math-error trap in a task is silenced on
// that thread and recorded, and the caller, after the join, discards the pass
// and runs it again serially, so that the serial program's first trap fires
// with its own message on the calling thread.
#ifndef VORNAK_ENGINE_PARALLEL_H_
#define VORNAK_ENGINE_PARALLEL_H_

#include <atomic>

#include "core/matherr.h"
#include "core/state.h"

namespace vornak {

// Threads for a pass of `tasks` tasks and `work` units against the pass's
// threshold: 1 (serial) when threading is off, the work is too small or
// there is only one task; otherwise all of them, also when there are fewer
// tasks than threads: the team of a region keeps its size from pass to
// pass, since resizing it costs far more than an idle thread.
inline int pass_threads(const State& s, int tasks, long long work, long long threshold) {
  if (s.threads <= 1 || tasks <= 1 || work < threshold) return 1;
  return s.threads;
}

// Runs body(i) for i = 0..count-1 on `threads` threads.  Returns false when
// a task failed (a trap or any other exception); the tasks not yet started
// are then skipped, and the caller must discard what the pass wrote.
// Built without OpenMP (the fuzz targets), the pragmas are ignored and the
// tasks run in order on the calling thread.
template <typename Body>
bool run_tasks([[maybe_unused]] int threads, int count, const Body& body) {
  std::atomic<bool> failed{false};
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
  for (int i = 0; i < count; ++i) {
    if (failed.load(std::memory_order_relaxed)) continue;
    QuietTrap quiet;
    try {
      body(i);
    } catch (...) {
      failed.store(true, std::memory_order_relaxed);
    }
  }
  return !failed.load();
}

// Runs body(i) for i = 0..count-1, on `threads` threads when that is more
// than 1, else in order on the calling thread.  For tasks that cannot fail:
// plain arithmetic, no guarded function, no allocation.
template <typename Body>
void for_each_task(int threads, int count, const Body& body) {
  if (threads <= 1) {
    for (int i = 0; i < count; ++i) body(i);
    return;
  }
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
  for (int i = 0; i < count; ++i) body(i);
}

}  // namespace vornak

#endif  // VORNAK_ENGINE_PARALLEL_H_
