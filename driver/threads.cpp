// The thread count, the pool and the parallel thresholds.
#include "driver/threads.h"

#include <sched.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "console/ask.h"
#include "core/messages.h"
#include "core/progress.h"
#include "engine/pool.h"
#include "engine/rkg.h"

namespace vornak {

namespace {

const char* option_text = nullptr;  // the value of --threads, when given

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

// The processors in this process's affinity mask.
int affinity_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const int n = static_cast<int>(std::thread::hardware_concurrency());
  return n > 0 ? n : 1;
}

// The first line of a file, or "" when it cannot be read.
std::string first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (in) std::getline(in, line);
  return line;
}

// ceil(quota / period) when both are positive, else 0.
long long processors_of(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  return (quota + period - 1) / period;
}

// The smallest CPU quota of directory `dir` of a cgroup hierarchy and of
// its parents up to `root`, in processors (rounded up); 0: none is set.
// `read` gives the quota of one directory, 0 for none.
template <typename Read>
long long smallest_quota(const std::string& root, std::string path, const Read& read) {
  long long least = 0;
  for (;;) {
    const long long q = read(root + path);
    if (q > 0 && (least == 0 || q < least)) least = q;
    if (path.empty() || path == "/") return least;
    const std::size_t slash = path.find_last_of('/');
    path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
  }
}

// The processors that a cgroup CPU quota allows this process (cgroup v2's
// cpu.max, or v1's cpu.cfs_quota_us over cpu.cfs_period_us), the smallest
// along the cgroup's path; 0 when none is set.  VORNAK_CGROUP_ROOT, a
// testing aid, takes the place of /sys/fs/cgroup.
long long quota_processors() {
  const char* env = std::getenv("VORNAK_CGROUP_ROOT");
  const std::string root = env != nullptr && env[0] != '\0' ? env : "/sys/fs/cgroup";
  std::ifstream self("/proc/self/cgroup");
  long long least = 0;
  const auto keep = [&](long long q) {
    if (q > 0 && (least == 0 || q < least)) least = q;
  };
  std::string line;
  while (std::getline(self, line)) {
    // hierarchy-ID:controller-list:path
    const std::size_t a = line.find(':');
    const std::size_t b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    const std::string controllers = line.substr(a + 1, b - a - 1);
    const std::string path = line.substr(b + 1);
    if (line.compare(0, a, "0") == 0 && controllers.empty()) {
      keep(smallest_quota(root, path, [](const std::string& dir) {
        std::istringstream max(first_line(dir + "/cpu.max"));
        std::string quota;
        long long period = 0;
        if (!(max >> quota >> period) || quota == "max") return 0LL;
        long long q = 0;
        return whole_number(quota.c_str(), 1, &q) ? processors_of(q, period) : 0LL;
      }));
      continue;
    }
    std::istringstream list(controllers);
    for (std::string c; std::getline(list, c, ',');) {
      if (c != "cpu") continue;
      keep(smallest_quota(root + "/" + controllers, path, [](const std::string& dir) {
        long long q = 0, period = 0;
        if (!whole_number(first_line(dir + "/cpu.cfs_quota_us").c_str(), 1, &q)) return 0LL;
        if (!whole_number(first_line(dir + "/cpu.cfs_period_us").c_str(), 1, &period)) return 0LL;
        return processors_of(q, period);
      }));
    }
  }
  return least;
}

// OMP_NUM_THREADS's first element ("8" of "8,4"), without surrounding blanks.
std::string first_element(const char* text) {
  std::string v(text);
  v = v.substr(0, v.find(','));
  const std::size_t from = v.find_first_not_of(" \t");
  if (from == std::string::npos) return "";
  const std::size_t to = v.find_last_not_of(" \t");
  return v.substr(from, to - from + 1);
}

pool::Wait wait_policy() {
  const char* text = std::getenv("OMP_WAIT_POLICY");
  if (text == nullptr) return pool::Wait::kBrief;
  std::string v;
  for (const char* c = text; *c != '\0'; ++c)
    v += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  if (v == "active") return pool::Wait::kActive;
  if (v == "passive") return pool::Wait::kPassive;
  return pool::Wait::kBrief;
}

// The pool could not be made whole: the passes run on the threads made.
void threads_short(int made, int asked) {
  progress::erase();
  warn(msg::kThreadsNotMade, made, asked, made);
}

}  // namespace

bool set_threads_option(const char* text) {
  if (text == nullptr) {
    option_text = nullptr;
    return true;
  }
  long long v = 0;
  if (!whole_number(text, 1, &v)) return false;
  option_text = text;
  return true;
}

int available_processors() {
  const int affinity = affinity_processors();
  const long long quota = quota_processors();
  return quota > 0 && quota < affinity ? static_cast<int>(quota) : affinity;
}

void configure_threads(State& s) {
  // The first setting that is usable, as "what" and its count.
  std::string what;
  long long want = 0;
  if (option_text != nullptr && whole_number(option_text, 1, &want)) {
    what = std::string("--threads ") + option_text;
  }
  if (want == 0) {
    if (const char* text = std::getenv("VORNAK_THREADS")) {
      if (whole_number(text, 1, &want)) {
        what = std::string("VORNAK_THREADS=") + text;
      } else {
        std::fprintf(stderr, msg::kBadThreadSetting, "VORNAK_THREADS", text);
      }
    }
  }
  if (want == 0) {
    if (const char* text = std::getenv("OMP_NUM_THREADS")) {
      const std::string first = first_element(text);
      if (whole_number(first.c_str(), 1, &want)) {
        what = std::string("OMP_NUM_THREADS=") + text;
      } else {
        std::fprintf(stderr, msg::kBadThreadSetting, "OMP_NUM_THREADS", text);
      }
    }
  }
  if (want == 0) {
    want = available_processors();
    if (want > kMaxThreads) want = kMaxThreads;
  } else if (want > kMaxThreads) {
    std::fprintf(stderr, msg::kThreadsCapped, what.c_str(), kMaxThreads);
    want = kMaxThreads;
  }
  s.threads = static_cast<int>(want);
  // The pool is made at the first pass that runs on more than one thread.
  if (s.threads > 1) pool::configure(s.threads, wait_policy(), threads_short);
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
  if (const char* text = std::getenv("VORNAK_LOCKSTEP")) {
    long long v = 0;
    if (whole_number(text, 1, &v) && v <= kMaxLockstep) {
      s.lockstep = static_cast<int>(v);
    } else {
      std::fprintf(stderr, msg::kBadLockstep, text, kMaxLockstep);
    }
  }
}

}  // namespace vornak
