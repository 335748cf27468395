// A report or graphic-data file whose writes are checked.
//
// Output to a file is buffered, so a write that fails (a full disk, a file
// size limit) shows only when the buffer is flushed.  check() flushes and
// also makes sure that the name still leads to the open file (a file deleted
// or replaced meanwhile receives nothing the user can find); close() does the
// same and checks fclose.  A failure is reported on standard error as
// "Cannot write NAME: REASON. The file is incomplete.", and the dialog goes
// on: what was written stays in the file, and the program's exit status at
// End becomes 1 (outputs::note_failed).  While open, the file is one of the
// files being written that a stop signal flushes and names.
#ifndef VORNAK_REPORT_CHECKED_FILE_H_
#define VORNAK_REPORT_CHECKED_FILE_H_

#include <cstdio>
#include <string>

#include "core/outputs.h"
#include "report/outfile.h"

namespace vornak {

class CheckedFile {
 public:
  CheckedFile() = default;
  CheckedFile(const CheckedFile&) = delete;
  CheckedFile& operator=(const CheckedFile&) = delete;
  // Closed (and checked) on every path that leaves the owner, also when the
  // math-error trap unwinds it.
  ~CheckedFile() { close(); }

  // Takes an opened file with the name it was opened under.  One written
  // beside its name is renamed over it when closed.
  void open(OpenedFile file, const std::string& name,
            outputs::Kind kind = outputs::Kind::kReport);
  explicit operator bool() const { return file_ != nullptr; }
  // The stream to write to.
  std::FILE* get() {
    checked_ = false;
    return file_.get();
  }
  // Flushes; reports a failed write (this one or an earlier one) or a name
  // that no longer leads to the file.  False when something was reported.
  bool check();
  // Closes the file; reports what check() would, or a failed fclose, unless
  // check() has already reported it since the last write.
  void close();
  // n more complete lines (graphic data), or 1 when the report is whole;
  // call it inside the outputs::Unit that wrote them.
  void count(long long n) { outputs::count(slot_, n); }

 private:
  int error_now();  // 0, or the errno that describes the failure
  void report(int err) const;

  OutFile file_;
  std::string name_;
  std::string beside_, target_;  // written beside the name, renamed over target
  bool checked_ = false;   // check() has run since the last get()
  bool reported_ = false;  // and has reported a failure
  int slot_ = -1;          // in the list of files being written
};

}  // namespace vornak

#endif  // VORNAK_REPORT_CHECKED_FILE_H_
