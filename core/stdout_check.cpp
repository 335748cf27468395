// Checks of standard output.
#include "core/stdout_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/messages.h"

namespace vornak {

namespace {

bool g_failed = false;  // the failure has been reported; the exit check stays quiet

// Says why standard output failed; a closed pipe ends the program here, as
// a filter ends when SIGPIPE is not ignored.
void report_failure(int err) {
  g_failed = true;
  if (err == EPIPE) {
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
    std::_Exit(1);
  }
  std::fprintf(stderr, msg::kCannotWriteStdout, std::strerror(err));
}

// At exit, after everything else was written.
void close_stdout() {
  if (g_failed) return;
  int err = flush_error(stdout);
  errno = 0;
  if (std::fclose(stdout) != 0 && err == 0) err = errno != 0 ? errno : EIO;
  if (err == 0) return;
  report_failure(err);
  std::_Exit(1);
}

}  // namespace

int flush_error(std::FILE* f) {
  errno = 0;
  if (std::fflush(f) != 0) return errno != 0 ? errno : EIO;
  return std::ferror(f) ? EIO : 0;
}

void watch_stdout() {
  if (fcntl(STDOUT_FILENO, F_GETFL) == -1 && errno == EBADF) {
    report_failure(EBADF);
    std::exit(1);
  }
  std::atexit(close_stdout);
}

void check_stdout() {
  const int err = flush_error(stdout);
  if (err == 0) return;
  report_failure(err);
  // Report and graphic-data files still open are flushed and closed on the
  // way out, with what was written into them.
  std::exit(1);
}

}  // namespace vornak
