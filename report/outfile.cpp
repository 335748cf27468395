// Asking for an output file.
#include "report/outfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "console/ask.h"
#include "core/messages.h"
#include "core/outputs.h"
#include "report/results.h"

namespace vornak {

namespace {

// True when name is the observed-data file that was read, by any path.
bool is_data_file(const Problem& s, const std::string& name) {
  struct stat st;
  return s.data_known && stat(name.c_str(), &st) == 0 &&
         static_cast<unsigned long long>(st.st_dev) == s.data_dev &&
         static_cast<unsigned long long>(st.st_ino) == s.data_ino;
}

// True when name is the answer script that standard input reads from a
// regular file, by any path.
bool is_answer_script(const std::string& name) {
  struct stat st, in;
  return fstat(STDIN_FILENO, &in) == 0 && S_ISREG(in.st_mode) && stat(name.c_str(), &st) == 0 &&
         st.st_dev == in.st_dev && st.st_ino == in.st_ino;
}

// The file a name leads to, a symbolic link followed; the name itself when
// it leads nowhere yet.
std::string target_of(const std::string& name) {
  struct stat st;
  if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
  char* real = realpath(name.c_str(), nullptr);
  if (real == nullptr) return name;
  std::string target = real;
  std::free(real);
  return target;
}

// Opened in place, emptied, as fopen "w" does; only while no stop signal is
// being taken.
OutFile open_in_place(const std::string& name) {
  const outputs::Unit unit;
  return OutFile(std::fopen(name.c_str(), "w"));
}

// A report: a new file beside the name's file, with that file's mode (or a
// new file's), renamed over it when whole.
OpenedFile open_beside(const std::string& name) {
  OpenedFile f;
  f.target = target_of(name);
  struct stat st;
  const bool exists = stat(f.target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    f.file = open_in_place(name);
    return f;
  }
  const std::size_t slash = f.target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : f.target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? f.target : f.target.substr(slash + 1);
  std::string beside = folder + "." + base + ".XXXXXX";
  // Made only while no stop signal is being taken.
  const outputs::Unit unit;
  const int fd = mkostemp(beside.data(), O_CLOEXEC);
  if (fd < 0) {
    f.file = open_in_place(name);
    return f;
  }
  mode_t mode = st.st_mode & 07777;
  if (!exists) {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  FILE* file = fchmod(fd, mode) == 0 ? fdopen(fd, "w") : nullptr;
  if (file == nullptr) {
    ::close(fd);
    unlink(beside.c_str());
    f.file = open_in_place(name);
    return f;
  }
  f.file.reset(file);
  f.beside = beside;
  return f;
}

// Waits for the whole-file lock of another run writing the same graphic
// data, saying so after a second.
void lock_whole(int fd, const std::string& name) {
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  const auto start = std::chrono::steady_clock::now();
  bool said = false;
  while (fcntl(fd, F_SETLK, &fl) != 0) {
    if (errno != EACCES && errno != EAGAIN && errno != EINTR) return;  // no locks here
    if (!said && std::chrono::steady_clock::now() - start >= std::chrono::seconds(1)) {
      warn(msg::kOutputLockWait, name.c_str());
      said = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Graphic data: opened in place; a regular file is locked before it is
// emptied, and stays locked until it is closed.
OpenedFile open_locked(const std::string& name) {
  OpenedFile f;
  int fd;
  {
    const outputs::Unit unit;  // made only while no stop signal is being taken
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  }
  if (fd < 0) return f;
  struct stat st;
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (regular) lock_whole(fd, name);
  const outputs::Unit unit;
  FILE* file = (!regular || ftruncate(fd, 0) == 0) ? fdopen(fd, "w") : nullptr;
  if (file == nullptr) {
    ::close(fd);
    return f;
  }
  f.file.reset(file);
  return f;
}

}  // namespace

OpenedFile ask_output_file(const Problem& s, Input& in, std::string& name, Written how) {
  for (;;) {
    name = ask_word(in, msg::kFileName);
    if (is_data_file(s, name)) {
      warn(msg::kOverwriteData, name.c_str(), s.sbnm.c_str());
      continue;
    }
    std::string results;
    if (names_results_file(name, &results)) {
      warn(msg::kIsResultsFile, name.c_str(), results.c_str());
      continue;
    }
    if (is_answer_script(name)) {
      warn(msg::kIsAnswerScript, name.c_str());
      continue;
    }
    OpenedFile f = how == Written::kWhole ? open_beside(name) : open_locked(name);
    if (f.file) return f;
    say(msg::kCannotWrite, name.c_str());
  }
}

}  // namespace vornak
