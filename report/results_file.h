// The results file: where the records go, and how one is appended.
//
// A record is streamed through a JsonWriter into the file, never built
// whole in memory.  It is appended under an fcntl lock on the whole file,
// with the stop signals held off (outputs::Unit), then flushed and fsynced;
// a write that fails is undone by truncating the file to its size before
// the record.  A file whose last line has no line break (a record cut off
// by SIGKILL or a full disk) gets one before the next record, with a
// warning that names the line.  The file is known by device and inode, so
// that no other output is written over it.
#ifndef VORNAK_REPORT_RESULTS_FILE_H_
#define VORNAK_REPORT_RESULTS_FILE_H_

#include <functional>
#include <string>

#include "models/model.h"
#include "report/json_writer.h"

namespace vornak {

// Which program this is; main fills it from the model and the build.
struct ProgramInfo {
  const char* program;  // "vornak_binding"
  const char* version;  // "2.5"
  const char* model;    // "binding"
  int m;                // the model's number of equations
  int n;                // the model's number of parameters
  const Model* definition;  // the model itself
};

// Opens `path` for appending records (created when missing).  Returns
// true, or false after one line on standard error: the file cannot be
// opened, it is neither a regular file nor /dev/null (a FIFO, a terminal,
// another device), it is the answer script on standard input, or it holds
// something else (its first byte does not open a JSON object).
bool open_results(const std::string& path, const ProgramInfo& info);

// True when `name` leads to the results file, by any path or link (never
// for /dev/null); `*path` is then the results file's name as given on the
// command line.
bool names_results_file(const std::string& name, std::string* path);

// A results file is open, and the program it was opened for.
bool results_open();
const ProgramInfo& results_program();

// Writes one record: record(w, midway) writes one JSON value through w and
// calls midway() once, between its sections (a testing aid pauses there).
// Appended locked, whole or not at all, on disk when it returns; a failure
// is named on standard error and the file counted as failed.  A stop signal
// while it waits for another run's lock gives the record up: outside a
// Unit the program ends there, inside one when that Unit ends.
using RecordWrite = std::function<void(JsonWriter& w, const std::function<void()>& midway)>;
void append_record(const RecordWrite& record);

// A record that could not be made for lack of memory: named on standard
// error, and the file counted as failed.
void results_no_memory();

}  // namespace vornak

#endif  // VORNAK_REPORT_RESULTS_FILE_H_
