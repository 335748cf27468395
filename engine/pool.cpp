// The pool: detached POSIX threads on small stacks, woken in a binary tree.
//
// A pass is posted by storing its number into the `posted` word of every
// member; a member that spins sees it at once, one that sleeps is woken by
// its parent in the tree (the caller is node 0, node j wakes 2j+1 and 2j+2),
// so that no thread makes more than two wake-up calls.  The last member to
// finish wakes the caller if the caller sleeps.  The fields of the pass are
// written before the numbers are posted and read only by the members, which
// are all done with them before the caller may post the next pass.
#include "engine/pool.h"

#include <pthread.h>
#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace vornak::pool {

namespace {

using Clock = std::chrono::steady_clock;

// How long an idle thread spins before it sleeps (Wait::kBrief): the gap
// between two passes of a fit is mostly a few microseconds of serial work,
// a sum or a pivot search; a longer gap is a sleep, and the wake-up then
// costs the next pass about 5 us per level of the tree.
constexpr auto kSpin = std::chrono::microseconds(50);

// A worker's stack.  A task needs a few kilobytes (a workspace and the
// model's frame); a small stack keeps a large pool within an address-space
// limit (RLIMIT_AS), where the default of 8 MiB per thread would take it all.
constexpr std::size_t kStack = std::size_t{1} << 20;

// Address space held back while the workers are made, and given back after:
// when the system refuses a thread for want of memory, the tables of the
// fit still find this much.
constexpr std::size_t kReserve = std::size_t{64} << 20;

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// One worker's mailbox, on a cache line of its own.
struct alignas(64) Worker {
  int node = 0;                     // its place in the tree
  std::atomic<std::uint64_t> posted{0};  // the number of the last pass given to this worker
  std::mutex m;
  std::condition_variable cv;
  bool sleeping = false;  // under m: waiting on cv
};

struct Pool {
  std::mutex busy;  // held by the thread that runs a pass, and by start
  std::vector<std::unique_ptr<Worker>> workers;  // workers[j - 1] is tree node j
  std::atomic<int> wait{static_cast<int>(Wait::kBrief)};
  std::uint64_t pass = 0;  // number of the last pass posted (never wraps)
  int planned = 1;    // threads to make at the first pass that needs them
  void (*short_of)(int, int) = nullptr;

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
// Set while this thread runs a pass as its caller: a pass asked for inside
// it runs on this thread alone (this thread holds the pool's lock).
thread_local bool in_pass = false;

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

void work(Worker* w) {
  on_worker = true;
  const int node = w->node;
  Pool& p = the_pool();
  std::uint64_t seen = 0;
  // A new worker sleeps at once: its first pass may be far off.
  Wait mode = Wait::kPassive;
  for (;;) {
    const auto posted = [&] { return w->posted.load(std::memory_order_acquire) != seen; };
    if (!spin(mode, posted)) {
      std::unique_lock<std::mutex> lock(w->m);
      w->sleeping = true;
      w->cv.wait(lock, posted);
      w->sleeping = false;
    }
    seen = w->posted.load(std::memory_order_acquire);
    mode = static_cast<Wait>(p.wait.load(std::memory_order_relaxed));
    wake_children(p, node, p.team);
    run_share(p);
    if (p.running.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard<std::mutex> lock(p.done_m);
      if (p.caller_sleeping) p.done_cv.notify_one();
    }
  }
}

void* worker_main(void* w) {
  work(static_cast<Worker*>(w));
  return nullptr;
}

// Starts a detached worker on a stack of kStack bytes; false when the
// system refuses.
bool launch(Worker* w) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool made = pthread_attr_setstacksize(&attr, kStack) == 0 &&
              pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0;
  pthread_t id;
  made = made && pthread_create(&id, &attr, worker_main, w) == 0;
  pthread_attr_destroy(&attr);
  return made;
}

// Grows the pool to `threads` threads; p.busy is held.
int make_workers(Pool& p, int threads) {
#ifdef VORNAK_POOL_IN_ORDER
  (void)p;
  (void)&launch;  // no worker is started
  (void)kReserve;
  return threads;
#else
  if (static_cast<int>(p.workers.size()) + 1 >= threads)
    return static_cast<int>(p.workers.size()) + 1;
  void* reserve =
      mmap(nullptr, kReserve, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reserve == MAP_FAILED) return static_cast<int>(p.workers.size()) + 1;
  while (static_cast<int>(p.workers.size()) + 1 < threads) {
    Worker* w = new (std::nothrow) Worker;
    if (w == nullptr) break;
    w->node = static_cast<int>(p.workers.size()) + 1;
    try {
      p.workers.emplace_back(w);
    } catch (const std::bad_alloc&) {
      delete w;
      break;
    }
    if (!launch(w)) {
      p.workers.pop_back();
      break;
    }
  }
  munmap(reserve, kReserve);
  return static_cast<int>(p.workers.size()) + 1;
#endif
}

}  // namespace

void configure(int threads, Wait wait, void (*short_of)(int made, int asked)) {
  Pool& p = the_pool();
  std::lock_guard<std::mutex> lock(p.busy);
  p.wait.store(static_cast<int>(wait), std::memory_order_relaxed);
  p.planned = threads;
  p.short_of = short_of;
}

int start(int threads, Wait wait) {
  Pool& p = the_pool();
  std::lock_guard<std::mutex> lock(p.busy);
  p.wait.store(static_cast<int>(wait), std::memory_order_relaxed);
  return make_workers(p, threads);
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
  if (team <= 1 || on_worker || in_pass || !lock.try_lock()) {
    for (int i = 0; i < count; ++i) task(context, i);
    return;
  }
  if (p.planned > 1) {
    // The first pass that needs the pool makes it.
    const int asked = p.planned;
    p.planned = 1;
    const int made = make_workers(p, asked);
    if (made < asked && p.short_of != nullptr) p.short_of(made, asked);
  }
  struct InPass {
    InPass() { in_pass = true; }
    ~InPass() { in_pass = false; }
  } const inside;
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
  const std::uint64_t pass = ++p.pass;
  // Children before parents: a member that sees its number (it may spin
  // and see it at once) finds its children's numbers posted too, and its
  // wake-up calls find them waiting for it.
  for (int j = team - 1; j >= 1; --j)
    p.workers[j - 1]->posted.store(pass, std::memory_order_release);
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
