// Independent tasks on the thread pool, and the team of each pass.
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

#include "models/guarded.h"
#include "core/problem.h"
#include "engine/pool.h"

namespace vornak {

// What the work of a pass is counted in.
enum class PassWork {
  kGillSteps,       // integrations: Gill steps over all its tasks
  kSolverElements,  // the solver: column elements updated
};

// The threads of a pass of `tasks` independent tasks and `work` units in
// all: every thread of the team gets at least the break-even share of the
// work (pol.par_min_steps or pol.par_min_solve units; 0 forces every pass of two
// or more tasks parallel), the team is never larger than the tasks, nor than
// pol.threads.  1: the pass runs serially on the calling thread.
inline int pass_threads(const ExecPolicy& pol, PassWork kind, int tasks, long long work) {
  long long team = pol.threads < tasks ? pol.threads : tasks;
  const long long share = kind == PassWork::kGillSteps ? pol.par_min_steps : pol.par_min_solve;
  if (share > 0 && work / share < team) team = work / share;
  return team < 2 ? 1 : static_cast<int>(team);
}

namespace detail {

template <typename Body>
void call_task(void* context, int i) {
  (*static_cast<const Body*>(context))(i);
}

}  // namespace detail

// Runs body(i) for i = 0..count-1 on `threads` threads.  Returns false when
// a task failed (a trap or any other exception); the tasks not yet started
// are then skipped, and the caller must discard what the pass wrote.
template <typename Body>
bool run_tasks(int threads, int count, const Body& body) {
  std::atomic<bool> failed{false};
  const auto guarded = [&](int i) {
    if (failed.load(std::memory_order_relaxed)) return;
    QuietTrap quiet;
    try {
      body(i);
    } catch (...) {
      failed.store(true, std::memory_order_relaxed);
    }
  };
  pool::run(threads, count, detail::call_task<decltype(guarded)>,
            const_cast<void*>(static_cast<const void*>(&guarded)));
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
  pool::run(threads, count, detail::call_task<Body>,
            const_cast<void*>(static_cast<const void*>(&body)));
}

}  // namespace vornak

#endif  // VORNAK_ENGINE_PARALLEL_H_
