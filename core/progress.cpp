// The progress line and its display thread.
#include "core/progress.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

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

// What the display thread shows.  Allocated once and never released, so the
// detached thread never sees it destroyed at exit.
struct Display {
  std::mutex m;
  std::condition_variable cv;
  bool started = false;   // the display thread runs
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
  static Display* d = new Display;
  return *d;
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
  const std::string blank = "\r" + std::string(d.width, ' ') + "\r";
  std::fwrite(blank.data(), 1, blank.size(), stderr);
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
  const int n = std::snprintf(text, sizeof text, msg::kProgressLine, d.what,
                              static_cast<int>(percent), seconds / 60, seconds % 60);
  if (n <= 0) return;
  std::string line = "\r" + std::string(text, static_cast<std::size_t>(n) < sizeof text
                                                  ? static_cast<std::size_t>(n)
                                                  : sizeof text - 1);
  const std::size_t width = line.size() - 1;
  if (width < d.width) line += std::string(d.width - width, ' ');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  if (width > d.width) d.width = width;
}

void run_display() {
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

}  // namespace

Job::Job(const char* what, long long total) : shown_(false), activity_(false) {
  const char* none = nullptr;
  activity_ = running.compare_exchange_strong(none, what);
  if (!on_terminal()) return;
  Display& d = display();
  std::lock_guard<std::mutex> lock(d.m);
  if (d.active) return;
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
    d.started = true;
    std::thread(run_display).detach();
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
