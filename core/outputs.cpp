// Output files, the signal thread and the failed outputs.
#include "core/outputs.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "core/messages.h"
#include "core/progress.h"

namespace vornak::outputs {

namespace {

constexpr int kSlots = 8;
// Longest wait of the signal thread for a Unit to end; past it (output
// blocked on a full pipe, say) it stops the program without the flush.
constexpr auto kUnitWait = std::chrono::seconds(30);

struct Watched {
  bool used = false;
  std::FILE* file = nullptr;
  std::string name;
  Kind kind = Kind::kReport;
  long long count = 0;
  std::string beside, target;  // written beside the name, renamed over target
};

// Made once in static storage and never destroyed: the signal thread may
// use it while the program exits, and making it allocates nothing, so that
// it is there however little memory the program starts with.
struct Registry {
  std::recursive_mutex unit;  // held by a Unit, and by the signal thread
  Watched slots[kSlots];
  std::vector<std::string> failed;
  long long failed_more = 0;  // names beyond kMaxFailedNames
  const char* program = "";
};

// Set by the signal thread before it waits for the Unit in progress: a
// Unit begun after it waits for the end, so that nothing more is written.
std::atomic<bool> stopping{false};
thread_local int depth = 0;  // Units alive on this thread

Registry& registry() {
  alignas(Registry) static unsigned char storage[sizeof(Registry)];
  static Registry* r = new (storage) Registry;
  return *r;
}

const char* signal_name(int sig) {
  switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

std::string holds(const Watched& w) {
  char text[96];
  switch (w.kind) {
    case Kind::kReport:
      return w.name + (w.count > 0 ? msg::kStopHoldsReport : msg::kStopHoldsNothing);
    case Kind::kGraphic:
      std::snprintf(text, sizeof text, msg::kStopHoldsLines, w.count, w.count == 1 ? "" : "s");
      return w.name + text;
    case Kind::kResults:
      std::snprintf(text, sizeof text, msg::kStopHoldsRecords, w.count, w.count == 1 ? "" : "s");
      return w.name + text;
  }
  return w.name;
}

std::string format_more(long long more) {
  char text[64];
  std::snprintf(text, sizeof text, msg::kMoreFiles, more, more == 1 ? "" : "s");
  return text;
}

void write_all(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Takes m within `wait`, trying every few milliseconds: a plain try_lock,
// which ThreadSanitizer sees (it does not see the clock-based timed lock
// of glibc 2.34 that a timed mutex would use, and would then report the
// files read under it as a race).
bool lock_within(std::recursive_mutex& m, std::chrono::seconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (m.try_lock()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

[[noreturn]] void stop(int sig) {
  Registry& r = registry();
  // What runs now, before a record or line in progress ends.
  const char* running = progress::activity();
  stopping.store(true);
  const bool held = lock_within(r.unit, kUnitWait);
  std::string files;
  for (Watched& w : r.slots) {
    if (!w.used) continue;
    // Between Units every line and record is complete: what the buffer
    // holds ends at a line break.
    if (held && w.file != nullptr) std::fflush(w.file);
    if (!w.beside.empty()) ::rename(w.beside.c_str(), w.target.c_str());
    if (!files.empty()) files += "; ";
    files += holds(w);
    // The write in progress did not end in time: the file is as it stands.
    if (!held) files += msg::kStopNotFlushed;
  }
  if (files.empty()) files = msg::kStopNoFile;
  progress::stop();
  // What the dialog printed so far, unless the main thread is inside a
  // write to standard output (a full pipe, say).
  if (ftrylockfile(stdout) == 0) {
    fflush_unlocked(stdout);
    funlockfile(stdout);
  }
  char head[160];
  std::snprintf(head, sizeof head, msg::kStopped, r.program, signal_name(sig), running);
  write_all(STDERR_FILENO, head + files + ".\n");
  ::signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(sig);
  _exit(128 + sig);
}

void* signal_thread(void* arg) {
  const sigset_t* set = static_cast<const sigset_t*>(arg);
  int sig = 0;
  while (sigwait(set, &sig) != 0) {
  }
  stop(sig);
}

}  // namespace

void install_signal_handling(const char* program) {
  registry().program = program;
  // A signal ignored when the program started (nohup, a background job of
  // a non-interactive shell) stays ignored.
  sigset_t taken;
  sigemptyset(&taken);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaddset(&taken, sig);
  }
  if (sigisemptyset(&taken)) return;
  pthread_sigmask(SIG_BLOCK, &taken, nullptr);
  // A small stack: the thread only formats one line.
  static sigset_t waited;
  waited = taken;
  pthread_attr_t attr;
  pthread_t thread;
  bool started = false;
  if (pthread_attr_init(&attr) == 0) {
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    started = pthread_create(&thread, &attr, signal_thread, &waited) == 0;
    pthread_attr_destroy(&attr);
  }
  // Without the thread (no memory for it) the signals keep their default
  // action.
  if (!started) pthread_sigmask(SIG_UNBLOCK, &taken, nullptr);
}

bool stop_requested() { return stopping.load(std::memory_order_relaxed); }

Unit::Unit() {
  if (depth == 0 && stopping.load()) {
    for (;;) pause();  // until the signal thread ends the program
  }
  registry().unit.lock();
  ++depth;
}

Unit::~Unit() {
  --depth;
  registry().unit.unlock();
}

int watch(std::FILE* file, const std::string& name, Kind kind, const std::string& beside,
          const std::string& target) {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> lock(r.unit);
  for (int i = 0; i < kSlots; ++i) {
    Watched& w = r.slots[i];
    if (w.used) continue;
    w.used = true;
    w.file = file;
    w.name = name;
    w.kind = kind;
    w.count = 0;
    w.beside = beside;
    w.target = target;
    return i;
  }
  return -1;
}

void unwatch(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> lock(r.unit);
  r.slots[slot].used = false;
  r.slots[slot].file = nullptr;
  r.slots[slot].beside.clear();
}

void count(int slot, long long n) {
  if (slot < 0 || slot >= kSlots) return;
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> lock(r.unit);
  r.slots[slot].count += n;
}

void note_failed(const std::string& name) {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> lock(r.unit);
  for (const std::string& f : r.failed)
    if (f == name) return;
  if (static_cast<int>(r.failed.size()) < kMaxFailedNames) {
    r.failed.push_back(name);
  } else {
    ++r.failed_more;
  }
}

void forget_failed() {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> lock(r.unit);
  r.failed.clear();
  r.failed_more = 0;
}

std::string failed_names() {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> lock(r.unit);
  std::string out;
  for (const std::string& f : r.failed) {
    if (!out.empty()) out += ", ";
    out += f;
  }
  if (r.failed_more > 0) out += format_more(r.failed_more);
  return out;
}

}  // namespace vornak::outputs
