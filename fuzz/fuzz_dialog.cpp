// libFuzzer target: the whole dialog of one program (the model is chosen at
// link time, one target per model) on an arbitrary answer stream.
//
// Every run starts in the same scratch directory, emptied and seeded anew
// with the data files of the test cases, so a run never sees what an
// earlier run wrote.  The program writes only files the answers name, and
// enters only the directory part of a data-file path: the harness turns
// every '/' and '\' of the input into '_', so every name is a bare name in
// the scratch directory and the data reader never changes directory.  After
// each run the harness checks that the current directory is still the
// scratch directory.
//
// Work that is legitimately huge is bounded here, not in the program: the
// model's entry points are wrapped at link time (-Wl,--wrap) and count
// their calls; past kModelCalls in one run the harness stops the run with
// an exception of its own, which unwinds through the dialog like the end of
// the input does (files are closed on the way) and is caught below.  Every
// integration step calls the model four times and nothing else in the
// program runs long without reading an answer, so this bounds the whole run:
// a calculation domain of 2^31 steps, a maximum loop of two billion or a
// thousand sensitivity passes all end at the budget instead of hanging.
#include <dirent.h>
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

#include "driver/dialog.h"
#include "console/input.h"
#include "models/model.h"

// The model's real entry points, and the wrapped ones the program calls.
extern "C" void __real__ZN6vornak8functionERNS_7ModelIoE(vornak::ModelIo& io);
extern "C" void __real__ZN6vornak9function2ERNS_7ModelIoE(vornak::ModelIo& io);

namespace {

constexpr long kModelCalls = 1L << 18;  // model evaluations allowed per run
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

// Empties the scratch directory (the program creates files only, never
// directories) and writes the seed files again.
void reset_scratch() {
  if (chdir(g_scratch.c_str()) != 0) die("cannot enter the scratch directory");
  DIR* d = opendir(".");
  if (d == nullptr) die("cannot read the scratch directory");
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (unlink(e->d_name) != 0) die("cannot empty the scratch directory");
  }
  closedir(d);
  for (const auto& [name, text] : g_seeds) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (f == nullptr) die("cannot seed the scratch directory");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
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

extern "C" void __wrap__ZN6vornak8functionERNS_7ModelIoE(vornak::ModelIo& io) {
  spend();
  __real__ZN6vornak8functionERNS_7ModelIoE(io);
}

extern "C" void __wrap__ZN6vornak9function2ERNS_7ModelIoE(vornak::ModelIo& io) {
  spend();
  __real__ZN6vornak9function2ERNS_7ModelIoE(io);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The dialog's output is not looked at; only its safety is.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) die("cannot silence stdout");
  load_seeds(VORNAK_FUZZ_SEED_DIR);
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                      "/vornak-fuzz-XXXXXX";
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
  std::string answers(reinterpret_cast<const char*>(data), size);
  for (char& ch : answers)
    if (ch == '/' || ch == '\\') ch = '_';
  reset_scratch();
  g_calls_left = kModelCalls;
  try {
    vornak::Input in(answers);
    vornak::run_program(in);
  } catch (const BudgetSpent&) {
  }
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
