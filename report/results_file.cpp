// The results file and the appending of a record.
#include "report/results_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "console/ask.h"
#include "core/messages.h"
#include "core/outputs.h"
#include "core/progress.h"

namespace vornak {

namespace {

// The results file named on the command line.
struct Sink {
  int fd = -1;
  std::string path;
  ProgramInfo info{};
  bool regular = false;  // false for /dev/null: no lock, no fsync, nothing to undo
  unsigned long long dev = 0, ino = 0;
  int slot = -1;         // in outputs' list of files being written
};
Sink sink;

// Seconds a record waits for the lock before it is given up, and after
// which the wait is named; VORNAK_RESULTS_LOCK_WAIT (a testing aid) sets
// the first.
constexpr int kLockGiveUp = 60;
constexpr int kLockSayWait = 1;

// A buffered writer of the record into the file: write(2) in pieces of the
// buffer, the first failure kept and everything after it dropped.  The
// buffer is allocated once, with the sink, so a record needs no memory.
class FileSink : public ByteSink {
 public:
  FileSink(int fd, char* buffer, std::size_t size) : fd_(fd), buf_(buffer), size_(size) {}
  void put(const char* data, std::size_t n) override {
    while (n > 0 && err_ == 0) {
      if (used_ == size_) flush();
      const std::size_t take = n < size_ - used_ ? n : size_ - used_;
      std::memcpy(buf_ + used_, data, take);
      used_ += take;
      data += take;
      n -= take;
    }
  }
  // Writes what the buffer holds.
  void flush() {
    const char* p = buf_;
    std::size_t left = used_;
    while (left > 0 && err_ == 0) {
      const ssize_t w = ::write(fd_, p, left);
      if (w < 0) {
        if (errno != EINTR) err_ = errno;
        continue;
      }
      if (w == 0) err_ = EIO;
      p += w;
      left -= static_cast<std::size_t>(w);
    }
    used_ = 0;
  }
  int error() const { return err_; }

 private:
  int fd_;
  char* buf_;
  std::size_t size_;
  std::size_t used_ = 0;
  int err_ = 0;
};

constexpr std::size_t kBufferSize = 1 << 16;
char* record_buffer = nullptr;

int env_seconds(const char* name, int fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return fallback;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  if (*end != '\0' || n < 0 || n > 86400) return fallback;
  return static_cast<int>(n);
}

// Inside the write of a record, VORNAK_TEST_RECORD_PAUSE=FILE (a testing
// aid) puts what is written so far into the file, creates FILE and waits
// there until FILE is removed or a stop signal comes (a minute at most), so
// that a test can act in the middle of a record: send a signal, kill the
// program, or look at the file and the lock before it lets the record go on.
void test_pause(FileSink& out) {
  static const char* const asked = std::getenv("VORNAK_TEST_RECORD_PAUSE");
  if (asked == nullptr || *asked == '\0') return;
  out.flush();
  const int fd = ::open(asked, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  ::close(fd);
  for (int i = 0; i < 6000 && !outputs::stop_requested() && ::access(asked, F_OK) == 0; ++i)
    ::usleep(10000);
}

enum class Locked {
  kTaken,    // or the file system has no locks, so there is nothing to wait for
  kGaveUp,   // held by another run past the limit
  kStopped,  // a stop signal came while it waited
};

// Takes the whole-file lock, waiting up to the limit, or until a stop signal.
Locked lock_results(int fd) {
  static const int give_up = env_seconds("VORNAK_RESULTS_LOCK_WAIT", kLockGiveUp);
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  const auto start = std::chrono::steady_clock::now();
  bool said = false;
  // What a stop message names while the record waits.
  const progress::Activity activity(msg::kActivityLockWait);
  for (;;) {
    if (fcntl(fd, F_SETLK, &fl) == 0) return Locked::kTaken;
    if (errno != EACCES && errno != EAGAIN && errno != EINTR) return Locked::kTaken;
    if (outputs::stop_requested()) return Locked::kStopped;
    const auto waited = std::chrono::steady_clock::now() - start;
    if (waited >= std::chrono::seconds(give_up)) return Locked::kGaveUp;
    if (!said && waited >= std::chrono::seconds(kLockSayWait)) {
      warn(msg::kResultsLockWait, sink.path.c_str());
      said = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void unlock_results(int fd) {
  struct flock fl = {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fcntl(fd, F_SETLK, &fl);
}

// The number of line breaks in the first `size` bytes of the file, or -1.
long long count_lines(int fd, off_t size) {
  char buf[1 << 14];
  long long lines = 0;
  for (off_t at = 0; at < size;) {
    const ssize_t got = ::pread(fd, buf, sizeof buf, at);
    if (got <= 0) return -1;
    for (ssize_t i = 0; i < got && at + i < size; ++i) lines += buf[i] == '\n';
    at += got;
  }
  return lines;
}

}  // namespace

void results_no_memory() {
  warn(msg::kResultsNoMemory, sink.path.c_str());
  outputs::note_failed(sink.path);
}

void append_record(const RecordWrite& record) {
  if (record_buffer == nullptr) return results_no_memory();
  FileSink out(sink.fd, record_buffer, kBufferSize);
  JsonWriter w(out);
  const std::function<void()> midway = [&out] { test_pause(out); };
  if (!sink.regular) {  // /dev/null
    record(w, midway);
    out.put("\n", 1);
    out.flush();
    return;
  }
  switch (lock_results(sink.fd)) {
    case Locked::kTaken:
      break;
    case Locked::kGaveUp:
      warn(msg::kResultsLockGaveUp, sink.path.c_str(),
           env_seconds("VORNAK_RESULTS_LOCK_WAIT", kLockGiveUp));
      outputs::note_failed(sink.path);
      return;
    case Locked::kStopped: {
      // The signal ends the program now, without the record: at once
      // outside a Unit, and inside one (the profiles) when it ends.
      const outputs::Unit stopped;
      return;
    }
  }
  struct stat st;
  const off_t before = fstat(sink.fd, &st) == 0 ? st.st_size : -1;
  int err = 0;
  bool no_memory = false;
  {
    const outputs::Unit unit;  // the stop signals wait for the record
    const progress::Activity activity(msg::kActivityRecord);
    if (before > 0) {
      char last = '\n';
      if (::pread(sink.fd, &last, 1, before - 1) == 1 && last != '\n') {
        warn(msg::kResultsBrokenLine, count_lines(sink.fd, before) + 1, sink.path.c_str());
        out.put("\n", 1);
      }
    }
    try {
      record(w, midway);
      out.put("\n", 1);
      out.flush();
      err = out.error();
      if (err == 0 && fsync(sink.fd) != 0 && errno != EINVAL) err = errno;
    } catch (const std::bad_alloc&) {
      no_memory = true;
    }
    if ((err != 0 || no_memory) && before >= 0) {
      // Undone: the file as it was before the record.
      while (ftruncate(sink.fd, before) != 0 && errno == EINTR) {
      }
    }
    if (err == 0 && !no_memory) outputs::count(sink.slot, 1);
  }
  unlock_results(sink.fd);
  if (no_memory) {
    results_no_memory();
  } else if (err != 0) {
    warn(msg::kResultsWriteFailed, sink.path.c_str(), std::strerror(err));
    outputs::note_failed(sink.path);
  }
}


bool results_open() { return sink.fd >= 0; }

const ProgramInfo& results_program() { return sink.info; }

namespace {


// What the results file must not be: a FIFO, a terminal, another device.
const char* wrong_kind(const struct stat& st) {
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return nullptr;
  if (S_ISCHR(st.st_mode)) {
    struct stat null;
    if (stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) && null.st_rdev == st.st_rdev)
      return nullptr;
  }
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (S_ISCHR(st.st_mode)) return "a terminal or another device";
  return "a device";
}


}  // namespace

bool open_results(const std::string& path, const ProgramInfo& info) {
  struct stat st;
  const char* kind = nullptr;
  if (stat(path.c_str(), &st) == 0) kind = wrong_kind(st);
  int fd = -1;
  if (kind == nullptr) {
    // Non-blocking, so that a FIFO made meanwhile cannot hold the open.
    // Read as well, for the check of its last line; a file that may only
    // be written is appended to without it.
    const int flags = O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    fd = ::open(path.c_str(), O_RDWR | flags, 0666);
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_WRONLY | flags, 0666);
    if (fd < 0) {
      if (errno == ENXIO) {
        kind = "a FIFO";
      } else {
        std::fprintf(stderr, msg::kResultsOpenFailed, info.program, path.c_str(),
                     std::strerror(errno));
        return false;
      }
    } else if (fstat(fd, &st) != 0 || (kind = wrong_kind(st)) != nullptr) {
      if (kind == nullptr) kind = "a file that cannot be examined";
    }
  }
  if (kind != nullptr) {
    if (fd >= 0) ::close(fd);
    std::fprintf(stderr, msg::kResultsKind, info.program, path.c_str(), kind);
    return false;
  }
  const bool regular = S_ISREG(st.st_mode);
  struct stat in;
  if (regular && fstat(STDIN_FILENO, &in) == 0 && S_ISREG(in.st_mode) && in.st_dev == st.st_dev &&
      in.st_ino == st.st_ino) {
    ::close(fd);
    std::fprintf(stderr, msg::kResultsIsStdin, info.program, path.c_str());
    return false;
  }
  // A file that holds something else (the observed data, say) is not
  // appended to: its first byte would open a JSON object.
  char first = '{';
  if (regular && st.st_size > 0 && ::pread(fd, &first, 1, 0) == 1 && first != '{') {
    ::close(fd);
    std::fprintf(stderr, msg::kResultsNotRecords, info.program, path.c_str());
    return false;
  }
  fcntl(fd, F_SETFL, O_APPEND);  // blocking again
  if (record_buffer == nullptr) record_buffer = new (std::nothrow) char[kBufferSize];
  if (sink.fd >= 0) ::close(sink.fd);
  outputs::unwatch(sink.slot);
  sink.fd = fd;
  sink.path = path;
  sink.info = info;
  sink.regular = regular;
  sink.dev = static_cast<unsigned long long>(st.st_dev);
  sink.ino = static_cast<unsigned long long>(st.st_ino);
  sink.slot = outputs::watch(nullptr, path, outputs::Kind::kResults);
  return true;
}

bool names_results_file(const std::string& name, std::string* path) {
  struct stat st;
  if (sink.fd < 0 || !sink.regular || stat(name.c_str(), &st) != 0) return false;
  if (static_cast<unsigned long long>(st.st_dev) != sink.dev ||
      static_cast<unsigned long long>(st.st_ino) != sink.ino)
    return false;
  if (path != nullptr) *path = sink.path;
  return true;
}

}  // namespace vornak
