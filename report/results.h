// Results for scripts: one JSON object per line (JSON Lines) for every
// estimation that reaches its final report, appended to the file named on
// the command line; and the integration check's warning on standard error.
//
// A record is streamed through a JsonWriter into the file, never built
// whole in memory.  It is appended under an fcntl lock on the whole file,
// with the stop signals held off (outputs::Unit), then flushed and fsynced;
// a write that fails is undone by truncating the file to its size before
// the record.  A file whose last line has no line break (a record cut off
// by SIGKILL or a full disk) gets one before the next record, with a
// warning that names the line.
//
// Adding a key to the record:
//  * a key the report layer can compute: write it in write_record() in
//    results.cpp, after the keys that are there (never rename, move or drop
//    one: scripts read them), with the JsonWriter calls for its value;
//  * a key computed above this layer (the estimation loop, say): hand it to
//    fit_ended() as a RecordSection, whose `write` writes the value (one
//    JsonWriter value: a number, an object, an array ...).  Sections follow
//    the built-in keys in the order given.
// A section that throws std::bad_alloc makes the record missing, as any
// lack of memory does; nothing else may escape it.
#ifndef VORNAK_REPORT_RESULTS_H_
#define VORNAK_REPORT_RESULTS_H_

#include <functional>
#include <string>
#include <vector>

#include "core/state.h"
#include "report/intcheck.h"
#include "report/json_writer.h"

namespace vornak {

// Which program this is; main fills it from the build.
struct ProgramInfo {
  const char* program;  // "vornak_binding"
  const char* version;  // "2.5"
  const char* model;    // "binding"
  int m;                // the model's number of equations
  int n;                // the model's number of parameters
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

// A key that a caller adds to the record (see the head of this file).
struct RecordSection {
  const char* key;
  std::function<void(JsonWriter&)> write;
};

// What the record needs from the start of an estimation run, before the
// loop changes pcur and damp in place.
struct FitStart {
  double initial_p[kPSlots] = {};  // p[1..n] as typed
  double damp = 0;            // damping factor as typed (Damping Gauss-Newton)
};
FitStart fit_start(const State& s);

// The ends of an estimation run, as the records name them.
enum class FitEnd { kConverged, kNoSmallerSs, kLambdaLimit, kLambdaNoGrowth, kLoopMaximum };
const char* end_word(FitEnd end);

// The unscaled covariance (J^T J)^-1 of the parameters taken, in parameter
// order, c[q][k] for q, k = 1..n: from r, the triangular factor in pivot
// order as gram_schmidt left it, with V = R^-1 formed as error() forms it,
// C(i, k) = sum over j >= max(i, k) of V(i, j) V(k, j) in pivot positions.
// The diagonal is s.cov's, the one the report uses.  Rows and columns of
// the parameters not taken are NaN.
void unscaled_covariance(const State& s, int rank, const double (*r)[kPSlots], double (*c)[kPSlots]);

// At the end of an estimation run, just before the final report: runs the
// integration check, writes its warning on standard error when the
// computing interval is not fine enough, and appends the record when a
// results file is open.  loop, rank and ss are those the report gets; r is
// the triangular factor of the last factorisation as gram_schmidt left it
// (before error converted it), from which the correlation is formed;
// lambda is the lambda of that factorisation's damping rows (NaN when it
// had none).  For every end but kConverged the record's covariance comes
// from one more sensitivity pass at pcur, factorised without damping, on a
// copy of the tables.  `s` is left as it was.
void fit_ended(State& s, const FitStart& start, FitEnd end, int loop, int rank, double ss,
               const double (*r)[kPSlots], double lambda,
               const std::vector<RecordSection>& extra = {});

// The covariance of a run that did not converge: the sensitivities at
// pcur, factorised without damping rows (see fit_ended).
struct Undamped {
  bool made = false;          // the pass and the factorisation ran
  int rank = 0;               // rank of that factorisation
  int perm[kPSlots] = {};          // its pivot order
  double c[kPSlots][kPSlots];           // (J^T J)^-1 of the parameters taken, NaN elsewhere
  const char* note = nullptr; // why not made, or why parameters are missing
};
Undamped undamped_covariance(State& s);

// The unscaled covariance of a factor r (as gram_schmidt left it) with its
// own pivot order perm[1..rank]; NaN outside the parameters taken.
void factor_covariance(int rank, const int* perm, const double (*r)[kPSlots], double (*c)[kPSlots]);

// fit_ended in two steps, for a record that waits for work after the
// report (the profiles): the integration check with its warning, then,
// later, the record.  `s` must then still be as the fit left it.
IntegrationCheck check_fit(State& s, double ss);
void record_fit(State& s, const FitStart& start, FitEnd end, int loop, int rank, double ss,
                const double (*r)[kPSlots], double lambda, const IntegrationCheck& check,
                const std::vector<RecordSection>& extra = {});

// Between check_fit and record_fit: the warnings that the work after the
// report wrote (through warn()) join the record's `warnings`.  The texts
// that warn() logged since are taken out of its log.
void add_fit_warnings(const std::vector<std::string>& texts);

}  // namespace vornak

#endif  // VORNAK_REPORT_RESULTS_H_
