// The pool: workers on std::thread, woken in a binary tree.
//
// A pass is posted by storing its number into the `posted` word of every
// member; a member that spins sees it at once, one that sleeps is woken by
// its parent in the tree (the caller is node 0, node j wakes 2j+1 and 2j+2),
// so that no thread makes more than two wake-up calls.  The last member to
// finish wakes the caller if the caller sleeps.  The fields of the pass are
// written before the numbers are posted and read only by the members, which
// are all done with them before the caller may post the next pass.
#include "engine/pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace vornak::pool {

namespace {

using Clock = std::chrono::steady_clock;

// How long an idle thread spins before it sleeps (Wait::kBrief): the gap
// between two passes of a fit is mostly a few microseconds of serial work,
// a sum or a pivot search; a longer gap is a sleep, and the wake-up then
// costs the next pass about 5 us per level of the tree.
constexpr auto kSpin = std::chrono::microseconds(50);

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// One worker's mailbox, on a cache line of its own.
struct alignas(64) Worker {
  std::atomic<unsigned> posted{0};  // the number of the last pass given to this worker
  std::mutex m;
  std::condition_variable cv;
  bool sleeping = false;  // under m: waiting on cv
};

struct Pool {
  std::mutex busy;  // held by the thread that runs a pass, and by start
  std::vector<std::unique_ptr<Worker>> workers;  // workers[j - 1] is tree node j
  std::atomic<int> wait{static_cast<int>(Wait::kBrief)};
  unsigned pass = 0;  // number of the last pass posted

  // The pass in progress.
  Task task = nullptr;
  void* context = nullptr;
  int count = 0;
  int team = 1;
  alignas(64) std::atomic<int> next{0};     // the next task to hand out
  alignas(64) std::atomic<int> running{0};  // workers of the pass not yet done

  // The caller's wait for the end of the pass.
  std::mutex done_m;
  std::condition_variable done_cv;
  bool caller_sleeping = false;  // under done_m
};

// Allocated once and never released: the detached workers may still wait
// on it while the process exits.
Pool& the_pool() {
  static Pool* p = new Pool;
  return *p;
}

thread_local bool on_worker = false;

// Spins while `done` is false, for at most kSpin (kBrief), not at all
// (kPassive) or without end (kActive).  True when `done` came true.
template <typename Done>
bool spin(Wait mode, const Done& done) {
  if (mode == Wait::kPassive) return done();
  const Clock::time_point until = Clock::now() + kSpin;
  for (unsigned k = 1;; ++k) {
    if (done()) return true;
    relax();
    if (mode == Wait::kBrief && (k & 63) == 0 && Clock::now() >= until) return done();
  }
}

void wake(Worker& w) {
  std::lock_guard<std::mutex> lock(w.m);
  if (w.sleeping) w.cv.notify_one();
}

// Wakes the children of tree node `node` that are members of the pass.
void wake_children(Pool& p, int node, int team) {
  for (int child = 2 * node + 1; child <= 2 * node + 2 && child < team; ++child)
    wake(*p.workers[child - 1]);
}

void run_share(Pool& p) {
  for (;;) {
    const int i = p.next.fetch_add(1, std::memory_order_relaxed);
    if (i >= p.count) return;
    p.task(p.context, i);
  }
}

void work(Worker* w, int node) {
  on_worker = true;
  Pool& p = the_pool();
  unsigned seen = 0;
  for (;;) {
    const auto posted = [&] { return w->posted.load(std::memory_order_acquire) != seen; };
    if (!spin(static_cast<Wait>(p.wait.load(std::memory_order_relaxed)), posted)) {
      std::unique_lock<std::mutex> lock(w->m);
      w->sleeping = true;
      w->cv.wait(lock, posted);
      w->sleeping = false;
    }
    seen = w->posted.load(std::memory_order_acquire);
    wake_children(p, node, p.team);
    run_share(p);
    if (p.running.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard<std::mutex> lock(p.done_m);
      if (p.caller_sleeping) p.done_cv.notify_one();
    }
  }
}

}  // namespace

int start(int threads, Wait wait) {
#ifdef VORNAK_POOL_IN_ORDER
  (void)wait;
  (void)&work;  // no worker is started
  return threads;
#else
  Pool& p = the_pool();
  std::lock_guard<std::mutex> lock(p.busy);
  p.wait.store(static_cast<int>(wait), std::memory_order_relaxed);
  while (static_cast<int>(p.workers.size()) + 1 < threads) {
    try {
      auto w = std::make_unique<Worker>();
      const int node = static_cast<int>(p.workers.size()) + 1;
      std::thread(work, w.get(), node).detach();
      p.workers.push_back(std::move(w));
    } catch (const std::system_error&) {
      break;
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  return static_cast<int>(p.workers.size()) + 1;
#endif
}

int size() {
  Pool& p = the_pool();
  std::lock_guard<std::mutex> lock(p.busy);
  return static_cast<int>(p.workers.size()) + 1;
}

void run(int team, int count, Task task, void* context) {
  Pool& p = the_pool();
  std::unique_lock<std::mutex> lock(p.busy, std::defer_lock);
  if (team > count) team = count;
  if (team <= 1 || on_worker || !lock.try_lock()) {
    for (int i = 0; i < count; ++i) task(context, i);
    return;
  }
  const int workers = static_cast<int>(p.workers.size());
  if (team > workers + 1) team = workers + 1;
  if (team <= 1) {
    lock.unlock();
    for (int i = 0; i < count; ++i) task(context, i);
    return;
  }
  p.task = task;
  p.context = context;
  p.count = count;
  p.team = team;
  p.next.store(0, std::memory_order_relaxed);
  p.running.store(team - 1, std::memory_order_relaxed);
  const unsigned pass = ++p.pass;
  for (int j = 1; j < team; ++j) p.workers[j - 1]->posted.store(pass, std::memory_order_release);
  wake_children(p, 0, team);
  run_share(p);
  const auto done = [&] { return p.running.load(std::memory_order_acquire) == 0; };
  if (!spin(static_cast<Wait>(p.wait.load(std::memory_order_relaxed)), done)) {
    std::unique_lock<std::mutex> wait(p.done_m);
    p.caller_sleeping = true;
    p.done_cv.wait(wait, done);
    p.caller_sleeping = false;
  }
}

}  // namespace vornak::pool
