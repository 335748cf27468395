// Checked output files.
#include "report/checked_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <cerrno>
#include <cstring>
#include <utility>

#include "console/ask.h"
#include "core/messages.h"
#include "core/stdout_check.h"

namespace vornak {

namespace {

constexpr int kGone = -1;  // the name leads elsewhere: no errno says it

}  // namespace

void CheckedFile::open(OpenedFile file, const std::string& name, outputs::Kind kind) {
  close();
  file_ = std::move(file.file);
  name_ = name;
  beside_ = std::move(file.beside);
  target_ = std::move(file.target);
  checked_ = reported_ = false;
  if (file_) slot_ = outputs::watch(file_.get(), name_, kind, beside_, target_);
}

int CheckedFile::error_now() {
  const int err = flush_error(file_.get());
  if (err != 0) return err;
  struct stat open_file, named;
  if (fstat(fileno(file_.get()), &open_file) != 0) return errno;
  const std::string& path = beside_.empty() ? name_ : beside_;
  if (stat(path.c_str(), &named) != 0) return errno;
  if (S_ISDIR(named.st_mode)) return EISDIR;
  if (open_file.st_nlink == 0 || named.st_dev != open_file.st_dev ||
      named.st_ino != open_file.st_ino)
    return kGone;
  return 0;
}

void CheckedFile::report(int err) const {
  outputs::note_failed(name_);
  warn(msg::kCannotWriteFile, name_.c_str(), err == kGone ? msg::kFileGone : std::strerror(err));
}

bool CheckedFile::check() {
  if (!file_) return true;
  const int err = error_now();
  checked_ = true;
  reported_ = err != 0;
  if (err != 0) report(err);
  return err == 0;
}

void CheckedFile::close() {
  if (!file_) return;
  const bool known = checked_;
  int err = known ? 0 : error_now();
  {
    // Closed and in its place before a stop signal is taken.
    const outputs::Unit unit;
    outputs::unwatch(slot_);
    slot_ = -1;
    errno = 0;
    if (std::fclose(file_.release()) != 0 && err == 0 && !(known && reported_))
      err = errno != 0 ? errno : EIO;
    // What was written goes to the name also when it is incomplete, as it
    // would in place; the failure is reported either way.
    if (!beside_.empty() && std::rename(beside_.c_str(), target_.c_str()) != 0 && err == 0) {
      err = errno;
      unlink(beside_.c_str());
    }
  }
  beside_.clear();
  if (err != 0) report(err);
  checked_ = reported_ = false;
}

}  // namespace vornak
