// Independent tasks on the thread pool, and the team of each pass.
//
// A pass is a set of tasks that write into slots of their own, chosen by
// index, so the result does not depend on the schedule.  A task never prints
// and never lets an exception out: the pool takes only noexcept bodies, which
// the compiler checks.  Where a task can fail, its body is wrapped: in
// run_tasks a math-error trap is silenced on that thread and recorded, and
// the caller, after the join, discards the pass and runs it again serially,
// so that the serial program's first trap fires with its own message on the
// calling thread; in run_each_task every task runs to its own end, and its
// failure is kept in a slot of its own.
#ifndef VORNAK_ENGINE_PARALLEL_H_
#define VORNAK_ENGINE_PARALLEL_H_

#include <atomic>
#include <new>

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

// The pool's Task for a body that cannot throw.
template <typename Body>
void call_task(void* context, int i) noexcept {
  static_assert(noexcept((*static_cast<const Body*>(context))(i)),
                "a task body of the pool must be noexcept");
  (*static_cast<const Body*>(context))(i);
}

}  // namespace detail

// How a task of run_each_task ended.
enum class TaskFailure : unsigned char {
  kNone,      // it ran to its end
  kTrap,      // a mathematical error (MathError)
  kNoMemory,  // an allocation failed (std::bad_alloc)
  kOther,     // any other exception
};

// Runs body(i) for i = 0..count-1 on `threads` threads.  Returns false when
// a task failed (a trap or any other exception); the tasks not yet started
// are then skipped, and the caller must discard what the pass wrote.
template <typename Body>
bool run_tasks(int threads, int count, const Body& body) {
  std::atomic<bool> failed{false};
  const auto guarded = [&](int i) noexcept {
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

// Runs body(i) for i = 0..count-1 on `threads` threads, every one of them:
// a task that fails (a trap or any other exception) ends there, its failure
// in failed[i] (kNone for the others), while the other tasks run on.  For
// tasks that allocate or call guarded functions and whose failures are
// their own, such as the chains of refits of the profiles; each task's
// traps are silenced.  failed[0..count-1] is the caller's.
template <typename Body>
void run_each_task(int threads, int count, const Body& body, TaskFailure* failed) {
  const auto caught = [&](int i) noexcept {
    QuietTrap quiet;
    TaskFailure end = TaskFailure::kNone;
    try {
      body(i);
    } catch (const MathError&) {
      end = TaskFailure::kTrap;
    } catch (const std::bad_alloc&) {
      end = TaskFailure::kNoMemory;
    } catch (...) {
      end = TaskFailure::kOther;
    }
    failed[i] = end;
  };
  pool::run(threads, count, detail::call_task<decltype(caught)>,
            const_cast<void*>(static_cast<const void*>(&caught)));
}

// Runs body(i) for i = 0..count-1, on `threads` threads when that is more
// than 1, else in order on the calling thread.  For tasks that cannot fail:
// plain arithmetic, no guarded function, no allocation; body is noexcept.
template <typename Body>
void for_each_task(int threads, int count, const Body& body) {
  static_assert(noexcept(body(0)), "a body of for_each_task must be noexcept");
  if (threads <= 1) {
    for (int i = 0; i < count; ++i) body(i);
    return;
  }
  pool::run(threads, count, detail::call_task<Body>,
            const_cast<void*>(static_cast<const void*>(&body)));
}

}  // namespace vornak

#endif  // VORNAK_ENGINE_PARALLEL_H_
