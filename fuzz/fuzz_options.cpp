// libFuzzer target: the command line and the environment that the programs
// read before the dialog starts.
//
// The input is a list of lines.  A line NAME=VALUE whose NAME is one of the
// variables the programs read sets that variable; every other line is one
// argument.  The harness then does what main does before the dialog: reads
// the options (which may open a results file), applies --fix to a problem
// of the model's size, and sets the thread count from --threads and the
// environment.
//
// Every run starts in an empty scratch directory, and every '/' and '\' of
// an argument becomes '_', so a --results file is created there and
// nowhere else.  Besides the sanitizers, the target checks what the
// options promise: an end before the dialog has status 0 or 2, and a
// dialog start has a usable thread count and lists within the model's
// parameters, not all of them fixed and none both fixed and profiled.
#include <dirent.h>
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/state.h"
#include "driver/options.h"
#include "driver/threads.h"
#include "engine/rkg.h"

namespace vornak::models {
const Model& binding();
}  // namespace vornak::models

namespace {

// The environment the programs read.
const char* const kVariables[] = {"VORNAK_THREADS",       "OMP_NUM_THREADS",
                                  "OMP_WAIT_POLICY",      "VORNAK_PAR_MIN_STEPS",
                                  "VORNAK_LOCKSTEP",      "VORNAK_CGROUP_ROOT",
                                  "VORNAK_RESULTS_LOCK_WAIT"};

const vornak::ProgramInfo kInfo{"vornak_binding", "2.5", "binding", 5, 6,
                                &vornak::models::binding()};

std::string g_scratch;
std::string g_home;

void die(const char* what) {
  std::fprintf(stderr, "fuzz_options: %s: %s\n", what, std::strerror(errno));
  std::abort();
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_options: broken promise: %s\n", what);
    std::abort();
  }
}

void empty_scratch() {
  if (chdir(g_scratch.c_str()) != 0) die("cannot enter the scratch directory");
  DIR* d = opendir(".");
  if (d == nullptr) die("cannot read the scratch directory");
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (unlink(e->d_name) != 0) die("cannot empty the scratch directory");
  }
  closedir(d);
}

void remove_scratch() {
  if (g_scratch.empty()) return;
  empty_scratch();
  if (chdir("/") == 0) rmdir(g_scratch.c_str());
}

bool is_variable(const std::string& line, std::string* name, std::string* value) {
  const std::size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  for (const char* v : kVariables) {
    if (line.compare(0, eq, v) == 0 && std::strlen(v) == eq) {
      *name = v;
      *value = line.substr(eq + 1);
      return true;
    }
  }
  return false;
}

// getopt_long keeps its place inside an argument between calls; optind 0
// starts it afresh, as a new program would.
void reset_getopt() {
  static const option none[] = {{nullptr, 0, nullptr, 0}};
  char name[] = "x";
  char* argv[] = {name, nullptr};
  optind = 0;
  opterr = 0;
  getopt_long(1, argv, "", none, nullptr);
  opterr = 1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // --help and --version are not looked at; only their safety is.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) die("cannot silence stdout");
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                      "/vornak-fuzz-options-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) die("cannot create the scratch directory");
  char real[4096];
  if (realpath(templ.c_str(), real) == nullptr) die("cannot resolve the scratch directory");
  g_scratch = real;
  if (getcwd(real, sizeof real) == nullptr) die("cannot tell the current directory");
  g_home = real;
  std::atexit(remove_scratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* v : kVariables) unsetenv(v);
  std::vector<std::string> args{"vornak_binding"};
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t to = text.find('\n', from);
    if (to == std::string::npos) to = text.size();
    std::string line = text.substr(from, to - from);
    from = to + 1;
    if (line.find('\0') != std::string::npos) line.resize(line.find('\0'));
    std::string name, value;
    if (is_variable(line, &name, &value)) {
      setenv(name.c_str(), value.c_str(), 1);
      continue;
    }
    if (to == text.size() && line.empty()) break;
    for (char& ch : line)
      if (ch == '/' || ch == '\\') ch = '_';
    args.push_back(line);
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  empty_scratch();
  reset_getopt();
  int status = -1;
  const bool start = vornak::parse_options(static_cast<int>(args.size()), argv.data(), kInfo,
                                           &status);
  if (!start) {
    check(status == 0 || status == 2, "an end before the dialog has status 0 or 2");
  } else {
    const vornak::FitOptions& o = vornak::fit_options();
    int fixed = 0;
    for (int q = 1; q <= 20; ++q) {
      check(!o.fix[q] || q <= kInfo.n, "--fix within the model's parameters");
      check(!o.profile_of[q] || q <= kInfo.n, "--profile within the model's parameters");
      check(!(o.fix[q] && o.profile_of[q]), "no parameter both fixed and profiled");
      fixed += o.fix[q] ? 1 : 0;
    }
    check(fixed < kInfo.n, "not every parameter fixed");
    vornak::State s;
    s.n = kInfo.n;
    vornak::apply_fix(s);
    vornak::configure_threads(s);
    check(s.threads >= 1 && s.threads <= vornak::kMaxThreads, "threads within 1..256");
    check(s.par_min_steps >= 0 && s.par_min_solve >= 0, "thresholds not negative");
    check(s.lockstep >= 0 && s.lockstep <= vornak::kMaxLockstep, "lockstep width in range");
  }
  std::fflush(stdout);
  if (chdir(g_home.c_str()) != 0) die("cannot return to the starting directory");
  return 0;
}
