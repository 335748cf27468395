// The worker threads of the parallel passes.
//
// One pool per process.  The program sets its size at start-up and makes
// it, once, at the first pass that needs more than one thread, before that
// pass's work is handed out (a fit whose passes all run serially makes no
// thread at all); a thread that cannot be made is known before any work
// depends on it: the pool then has the threads that could be made, and
// every pass runs on those.  While they are made, 64 MiB of address space are held back, so
// that a limit on it (RLIMIT_AS) that stops the threads leaves room for the
// tables of the fit.  Between passes the workers wait on a condition variable; after a
// pass they spin a short while first, which lets the next pass of a fit,
// usually microseconds away, start without a wake-up, and costs a few tens
// of microseconds of processor time per worker and pass at most.
//
// A pass is run by the calling thread together with workers 1..team-1; the
// other workers are not woken.  The tasks of a pass are handed out one at a
// time from a shared counter.  A pass asked for on a worker, inside a pass
// on the thread that runs it, or while another thread runs one, runs on the
// calling thread alone.
#ifndef VORNAK_ENGINE_POOL_H_
#define VORNAK_ENGINE_POOL_H_

namespace vornak::pool {

// How idle workers wait for the next pass.
enum class Wait {
  kBrief,    // spin a short while, then sleep (the default)
  kPassive,  // sleep at once
  kActive,   // spin until the next pass, never sleep
};

// The pool to make at the first pass of more than one thread: `threads`
// threads, the calling thread counted.  When fewer can be made, short_of
// (when not null) is called once, on the thread of that pass, with the
// threads made and those asked for.
void configure(int threads, Wait wait, void (*short_of)(int made, int asked));

// Makes the pool of `threads` threads now, the calling thread counted: starts
// threads - 1 workers.  A pool that exists is grown, never shrunk.  Returns
// the threads the pool has, which is fewer than asked when the system
// refused a thread (never fewer than 1).
int start(int threads, Wait wait = Wait::kBrief);

// The threads of the pool, the calling thread counted (1: no workers).
int size();

// The task body of a pass: body(context, i) for task i.  It cannot throw.
using Task = void (*)(void* context, int i) noexcept;

// Runs task(context, i) for i = 0..count-1 on `team` threads (at most
// size()), the calling thread among them, and returns when every task has
// ended.
void run(int team, int count, Task task, void* context);

}  // namespace vornak::pool

#endif  // VORNAK_ENGINE_POOL_H_
