// The files being written, the signals that would cut them, and the
// outputs that failed.
//
// SIGINT, SIGTERM and SIGHUP are blocked in every thread and taken by one
// thread of their own (install_signal_handling).  A piece of output that
// must not be cut (one line of graphic data, a report, a results record) is
// written while a Unit lives; the signal thread waits for it to end, then
// flushes every file being written to its last complete line or record,
// erases the progress line, says on standard error what was stopped and
// what each file holds, and raises the signal again with its default
// action, so that the shell sees the program killed by it.
//
// A file that could not be written in full is noted (note_failed); at End
// the program then exits with status 1 after one line that names them.
#ifndef VORNAK_CORE_OUTPUTS_H_
#define VORNAK_CORE_OUTPUTS_H_

#include <cstdio>
#include <string>

namespace vornak::outputs {

// Once, at the start of main, before any other thread exists.  `program`
// names the program in the stop message.
void install_signal_handling(const char* program);

// While a Unit lives on a thread, the signals wait.  Units nest.  Never
// hold one across a question of the dialog.
class Unit {
 public:
  Unit();
  ~Unit();
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;
};

// True once a stop signal has come and waits for the Unit in progress: a
// long computation inside a Unit (the profiles of a fit) ends early with
// what it has, writes it, and ends the Unit, and the signal goes on.
bool stop_requested();

// What a file being written holds, for the stop message.
enum class Kind {
  kReport,    // a report, written within one Unit
  kGraphic,   // graphic data: count is its complete lines
  kResults,   // the results file: count is the records of this run
};

// Names a file being written (`file` is flushed on a signal; null for one
// written with write(2)).  Returns its slot, or -1 when no slot is free.
// A file written beside its name (`beside`, to be renamed over `target`
// when whole) is renamed there on a stop too, once flushed, so that the name
// then holds what was written, as for a file written in place.
int watch(std::FILE* file, const std::string& name, Kind kind, const std::string& beside = "",
          const std::string& target = "");
// The file is closed, or about to be.
void unwatch(int slot);
// n more complete lines or records; for a report, 1 when it is whole.
void count(int slot, long long n);

// A file that was not written in full.
void note_failed(const std::string& name);
// The names noted, joined by ", " (at most kMaxFailedNames, then how many
// more); empty when every output was written.
std::string failed_names();
// Forgets them: a new run of the dialog starts.
void forget_failed();
inline constexpr int kMaxFailedNames = 16;

}  // namespace vornak::outputs

#endif  // VORNAK_CORE_OUTPUTS_H_
