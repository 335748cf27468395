// libFuzzer target: the whole dialog of one program (one target per model,
// VORNAK_FUZZ_MODEL) on an arbitrary answer stream, read
// through a FILE as standard input is, so that answers and lines of any
// length (the input may be longer than the longest answer, 65,536 bytes)
// take the program's own path.
//
// Every run starts in the same scratch directory, brought back to the data
// files of the small seed problems (fuzz/seeds) and of the test cases, so a
// run never sees what an earlier run wrote.  The program writes only files
// the answers name, and enters only the directory part of a data-file path:
// the harness turns every '/' and '\' of the input into '_', so every name
// is a bare name in the scratch directory and the data reader never changes
// directory.  After each run the harness checks that the current directory
// is still the scratch directory.
//
// Work that is legitimately huge is bounded here, not in the program: the
// dialog runs on a copy of the model whose right-hand side and derive
// count their calls before they call the model's own (the integrators are
// compiled over the counting ones); past the budget of one run (a few thousand calls: a whole
// fit of a seed problem fits in it, a fit of a test case's problem is cut
// short) the harness stops the run with an exception of its own, which
// unwinds through the dialog like the end of the input does (files are
// closed on the way) and is caught below.  Every integration step calls the
// model four times and nothing else in the program runs long without
// reading an answer, so this bounds the whole run: a calculation domain of
// 2^31 steps, a maximum loop of two billion or a thousand sensitivity
// passes all end at the budget instead of hanging, and most runs take well
// under a millisecond of the program's own time.
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "console/ask.h"
#include "console/input.h"
#include "driver/dialog.h"
#include "engine/rkg_kernels.h"
#include "models/model.h"

namespace vornak::models {
const Model& VORNAK_FUZZ_MODEL();
}  // namespace vornak::models

namespace {

constexpr long kModelCallsDefault = 1L << 12;

// Model evaluations allowed per run: a fit of the small seed problems
// (fuzz/seeds) takes a few thousand; VORNAK_FUZZ_MODEL_CALLS sets another
// budget, and VORNAK_FUZZ_SAY_CALLS=1 has each run say how many it used.
long model_calls() {
  const char* text = std::getenv("VORNAK_FUZZ_MODEL_CALLS");
  return text != nullptr && *text != '\0' ? std::atol(text) : kModelCallsDefault;
}
long g_budget = 0;
long g_calls_left = 0;

struct BudgetSpent {};

void spend() {
  if (--g_calls_left < 0) throw BudgetSpent();
}

std::string g_scratch;                        // the scratch directory
std::string g_home;                           // where the fuzzer was started
std::map<std::string, std::string> g_seeds;   // data files put there before every run

void die(const char* what) {
  std::fprintf(stderr, "fuzz_dialog: %s: %s\n", what, std::strerror(errno));
  std::abort();
}

void load_seeds(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) die("cannot read the seed directory");
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    g_seeds[name] = text.str();
  }
  closedir(d);
}

struct Seeded {
  ino_t ino;
  off_t size;
  timespec mtime;
};
std::map<std::string, Seeded> g_seeded;  // the seed files as last written

void write_seed(const std::string& name, const std::string& text) {
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (f == nullptr) die("cannot seed the scratch directory");
  std::fwrite(text.data(), 1, text.size(), f);
  if (std::fclose(f) != 0) die("cannot seed the scratch directory");
  struct stat st;
  if (stat(name.c_str(), &st) != 0) die("cannot seed the scratch directory");
  g_seeded[name] = Seeded{st.st_ino, st.st_size, st.st_mtim};
}

// Brings the scratch directory back to the seed files alone: the program
// creates files only, never directories.  Files it created go, and a seed
// file is written again only when it is not the file written last time, as
// it was (a run that names it as a report or graphic-data file changes
// it); the rest stay, which keeps a run that writes nothing cheap.
// A watch on the scratch directory tells whether a run created, wrote,
// moved or removed anything there; most runs do not, and then nothing
// needs to be looked at.
int g_watch = -1;

// Reads the events the watch has collected; true when there were any (or
// the watch cannot tell).
bool scratch_changed() {
  if (g_watch < 0) return true;
  bool any = false;
  alignas(inotify_event) char events[4096];
  for (;;) {
    const ssize_t n = read(g_watch, events, sizeof events);
    if (n > 0) {
      any = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return any || (n < 0 && errno != EAGAIN);
  }
}

void reset_scratch() {
  if (chdir(g_scratch.c_str()) != 0) die("cannot enter the scratch directory");
  if (!g_seeded.empty() && !scratch_changed()) return;
  DIR* d = opendir(".");
  if (d == nullptr) die("cannot read the scratch directory");
  std::map<std::string, bool> present;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const auto seed = g_seeds.find(name);
    struct stat st;
    if (seed != g_seeds.end() && stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      const auto was = g_seeded.find(name);
      if (was != g_seeded.end() && was->second.ino == st.st_ino &&
          was->second.size == st.st_size && was->second.mtime.tv_sec == st.st_mtim.tv_sec &&
          was->second.mtime.tv_nsec == st.st_mtim.tv_nsec) {
        present[name] = true;
        continue;
      }
    }
    if (unlink(name.c_str()) != 0) die("cannot empty the scratch directory");
  }
  closedir(d);
  for (const auto& [name, text] : g_seeds)
    if (!present.count(name)) write_seed(name, text);
  scratch_changed();  // the events of the reset itself
}

void remove_scratch() {
  if (g_scratch.empty()) return;
  if (chdir(g_scratch.c_str()) == 0) {
    DIR* d = opendir(".");
    while (d != nullptr) {
      dirent* e = readdir(d);
      if (e == nullptr) break;
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        unlink(e->d_name);
    }
    if (d != nullptr) closedir(d);
  }
  if (chdir("/") == 0) rmdir(g_scratch.c_str());
}

}  // namespace

namespace {

// The model's right-hand side and derive, each call counted.
struct Counted {
  static void rhs(vornak::ModelIo& io) {
    spend();
    vornak::models::VORNAK_FUZZ_MODEL().rhs(io);
  }
  static void derive(vornak::ModelIo& io) {
    spend();
    const vornak::Model& model = vornak::models::VORNAK_FUZZ_MODEL();
    if (model.derive != nullptr) model.derive(io);
  }
};

const vornak::Model& counted_model() {
  static const vornak::Model model = [] {
    vornak::Model counted = vornak::models::VORNAK_FUZZ_MODEL();
    counted.rhs = &Counted::rhs;
    counted.derive = &Counted::derive;
    counted.kernels = &vornak::model_kernels<Counted>();
    return counted;
  }();
  return model;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The dialog's output is not looked at; only its safety is.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) die("cannot silence stdout");
  load_seeds(VORNAK_FUZZ_SEED_DIR);
  g_budget = model_calls();
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                      "/vornak-fuzz-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) die("cannot create the scratch directory");
  char real[4096];
  if (realpath(templ.c_str(), real) == nullptr) die("cannot resolve the scratch directory");
  g_scratch = real;
  g_watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (g_watch >= 0 &&
      inotify_add_watch(g_watch, g_scratch.c_str(),
                        IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                            IN_MOVED_TO | IN_DELETE) < 0) {
    close(g_watch);
    g_watch = -1;
  }
  if (getcwd(real, sizeof real) == nullptr) die("cannot tell the current directory");
  g_home = real;
  std::atexit(remove_scratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string answers(reinterpret_cast<const char*>(data), size);
  // memchr, not a loop of compares that the fuzzer would trace byte by byte.
  for (const char sep : {'/', '\\'}) {
    for (char* at = answers.data(); (at = static_cast<char*>(
                                         std::memchr(at, sep, answers.data() + size - at))) != nullptr;)
      *at++ = '_';
  }
  reset_scratch();
  g_calls_left = g_budget;
  // The answers come through a FILE, as standard input does, so that the
  // reading of a line in pieces is what is fuzzed.
  std::FILE* in_file = size > 0 ? fmemopen(answers.data(), answers.size(), "r") : nullptr;
  if (size > 0 && in_file == nullptr) die("cannot open the answers");
  try {
    vornak::Input in = in_file != nullptr ? vornak::Input(in_file, nullptr) : vornak::Input("");
    vornak::run_program(in, counted_model());
  } catch (const BudgetSpent&) {
  }
  if (in_file != nullptr) std::fclose(in_file);
  // A process keeps its warnings for the results record of its next fit;
  // a run of the harness is a process of its own.
  vornak::take_warnings(nullptr);
  static const bool say_calls = std::getenv("VORNAK_FUZZ_SAY_CALLS") != nullptr;
  if (say_calls) std::fprintf(stderr, "fuzz_dialog: %ld model calls\n", g_budget - g_calls_left);
  std::fflush(stdout);
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr || g_scratch != cwd) {
    std::fprintf(stderr, "fuzz_dialog: the run left the scratch directory\n");
    std::abort();
  }
  // Back where the fuzzer started: its corpus and artifact paths may be relative.
  if (chdir(g_home.c_str()) != 0) die("cannot return to the starting directory");
  return 0;
}
