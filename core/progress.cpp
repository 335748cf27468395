// The progress line and its display thread.
#include "core/progress.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "core/messages.h"

namespace vornak::progress {

std::atomic<long long> steps{0};
std::atomic<bool> every_count{false};

namespace {

// The outermost running job, named for a message.
std::atomic<const char*> running{nullptr};

using Clock = std::chrono::steady_clock;
constexpr auto kDelay = std::chrono::seconds(1);           // work shorter than this shows nothing
constexpr auto kPeriod = std::chrono::milliseconds(250);   // between two draws

// What the display thread shows.  Made once in static storage and never
// destroyed, so the detached thread never sees it go at exit, and so that
// no allocation can fail for it.
struct Display {
  std::mutex m;
  std::condition_variable cv;
  bool started = false;   // the display thread runs
  bool no_thread = false; // it could not be made: no line is drawn
  bool active = false;    // a job runs
  unsigned job = 0;       // number of the running job
  const char* what = "";
  long long total = 0;
  long long first = 0;    // the step counter when the job began
  Clock::time_point start;
  int percent = -1;       // the percentage drawn last (every_count)
  std::size_t width = 0;  // characters drawn on the line, 0 when it is clear
  bool stopped = false;   // stop() has run: nothing is drawn any more
};

Display& display() {
  alignas(Display) static unsigned char storage[sizeof(Display)];
  static Display* d = new (storage) Display;
  return *d;
}

// Writes `text` and then `pad` spaces to standard error, without allocating.
void put(const char* text, std::size_t n, std::size_t pad) {
  std::fwrite(text, 1, n, stderr);
  static const char spaces[] = "                                ";
  for (; pad > 0; pad -= std::min(pad, sizeof spaces - 1))
    std::fwrite(spaces, 1, std::min(pad, sizeof spaces - 1), stderr);
}

bool on_terminal() {
  static const bool tty = isatty(STDERR_FILENO) == 1;
  return tty;
}

// VORNAK_TEST_PROGRESS=every: draw at every count instead of by the clock.
bool drawn_by_counts() {
  static const bool every = [] {
    const char* v = std::getenv("VORNAK_TEST_PROGRESS");
    return v != nullptr && std::strcmp(v, "every") == 0;
  }();
  return every;
}

long long percent_done(const Display& d) {
  const long long done = steps.load(std::memory_order_relaxed) - d.first;
  long long percent = d.total > 0 ? done * 100 / d.total : 0;
  if (percent > 100) percent = 100;
  if (percent < 0) percent = 0;
  return percent;
}

void clear_locked(Display& d) {
  if (d.width == 0) return;
  put("\r", 1, d.width);
  put("\r", 1, 0);
  std::fflush(stderr);
  d.width = 0;
}

void draw_locked(Display& d) {
  if (d.stopped) return;
  const long long percent = percent_done(d);
  d.percent = static_cast<int>(percent);
  const long long seconds =
      std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - d.start).count();
  char text[160];
  text[0] = '\r';
  const int n = std::snprintf(text + 1, sizeof text - 1, msg::kProgressLine, d.what,
                              static_cast<int>(percent), seconds / 60, seconds % 60);
  if (n <= 0) return;
  const std::size_t width = std::min(static_cast<std::size_t>(n), sizeof text - 2);
  put(text, width + 1, width < d.width ? d.width - width : 0);
  std::fflush(stderr);
  if (width > d.width) d.width = width;
}

void* run_display(void*) {
  Display& d = display();
  std::unique_lock<std::mutex> lock(d.m);
  for (;;) {
    d.cv.wait(lock, [&] { return d.active; });
    const unsigned job = d.job;
    const auto ended = [&] { return !d.active || d.job != job; };
    auto next = d.start + kDelay;
    while (!d.cv.wait_until(lock, next, ended)) {
      draw_locked(d);
      next = Clock::now() + kPeriod;
    }
  }
}

// Starts the display thread on a small stack (it formats one short line);
// false when it cannot be made (no memory for its stack, say).
bool start_display() {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_t thread;
  const bool made = pthread_attr_setstacksize(&attr, 256 * 1024) == 0 &&
                    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0 &&
                    pthread_create(&thread, &attr, run_display, nullptr) == 0;
  pthread_attr_destroy(&attr);
  return made;
}

}  // namespace

Job::Job(const char* what, long long total) : shown_(false), activity_(false) {
  const char* none = nullptr;
  activity_ = running.compare_exchange_strong(none, what);
  if (!on_terminal()) return;
  Display& d = display();
  std::lock_guard<std::mutex> lock(d.m);
  if (d.active || d.no_thread) return;
  shown_ = true;
  d.active = true;
  ++d.job;
  d.what = what;
  d.total = total;
  d.first = steps.load(std::memory_order_relaxed);
  d.start = Clock::now();
  if (drawn_by_counts()) {
    every_count.store(true, std::memory_order_relaxed);
    draw_locked(d);
    return;
  }
  if (!d.started) {
    d.started = start_display();
    if (!d.started) {
      // The work goes on without the line.
      d.no_thread = true;
      d.active = false;
      shown_ = false;
      return;
    }
  }
  d.cv.notify_all();
}

Job::~Job() {
  if (activity_) running.store(nullptr);
  if (!shown_) return;
  Display& d = display();
  std::lock_guard<std::mutex> lock(d.m);
  d.active = false;
  clear_locked(d);
  d.cv.notify_all();
}

void count_drawn() {
  Display& d = display();
  std::lock_guard<std::mutex> lock(d.m);
  if (d.active && percent_done(d) != d.percent) draw_locked(d);
}

void erase() {
  if (!on_terminal()) return;
  Display& d = display();
  std::lock_guard<std::mutex> lock(d.m);
  clear_locked(d);
}

}  // namespace vornak::progress

namespace vornak::progress {

Activity::Activity(const char* what) {
  const char* none = nullptr;
  named_ = running.compare_exchange_strong(none, what);
}

Activity::~Activity() {
  if (named_) running.store(nullptr);
}

void stop() {
  if (!on_terminal()) return;
  Display& d = display();
  std::lock_guard<std::mutex> lock(d.m);
  clear_locked(d);
  d.stopped = true;
}

const char* activity() {
  const char* what = running.load();
  return what != nullptr ? what : msg::kActivityDialog;
}

}  // namespace vornak::progress
