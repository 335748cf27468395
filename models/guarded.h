// The guarded square root and logarithm of the models and the program.
//
// Every square root and logarithm goes through guarded_sqrt and
// guarded_log.  An argument in error (below zero, or zero for log) is
// described in a MathErrorRecord and handed to matherr, which has the trap
// reported (unless a QuietTrap lives on the thread) and throws MathError.
// Only the dialog's recovery point catches it, so nothing of the abandoned
// computation runs after the error; files held by RAII owners on the way
// up are closed as the stack unwinds.
//
// This unit sits with the model contract, below everything else: the
// report on standard output is installed from above (core/matherr.h).
#ifndef VORNAK_MODELS_GUARDED_H_
#define VORNAK_MODELS_GUARDED_H_

#include <stdexcept>

#include "models/model.h"

namespace vornak {

// Kinds of math error, numbered as in the SVID convention.
enum MathErrorKind { kDomain = 1, kSing = 2, kOverflow = 3, kUnderflow = 4, kTotalLoss = 5 };

struct MathErrorRecord {
  int kind;                   // one of MathErrorKind, or anything else
  const char* function_name;  // "sqrt", "log", ...
  double argument;            // first argument of the failing call
  int n = 0;                  // > 0: a model's call, with the parameters it saw
  double p[kPSlots] = {};     // p[1..n] of that call
};

class MathError : public std::runtime_error {
 public:
  explicit MathError(const MathErrorRecord& r)
      : std::runtime_error(r.function_name), record(r) {}
  MathErrorRecord record;
};

// The trap's report, called before MathError is thrown on a thread without
// a QuietTrap.  None installed: the trap only throws.
using MathErrorReport = void (*)(const MathErrorRecord& record);
void set_math_error_report(MathErrorReport report);

// Has the installed report print the trap (unless quiet), then throws MathError.
[[noreturn]] void matherr(const MathErrorRecord& record);

// sqrt of x; x < 0 goes to matherr (-0 and NaN pass).
double guarded_sqrt(double x);
// natural log of x; x < 0 (domain) and x == 0 (singularity) go to matherr.
double guarded_log(double x);

// The same for a model, whose error record then holds the parameters
// io.p[1..io.n] at which the call failed.
double guarded_sqrt(double x, const ModelIo& io);
double guarded_log(double x, const ModelIo& io);

// While a QuietTrap lives on this thread, matherr throws without its report:
// for a computation outside the dialog whose failure the caller handles
// itself, so that the console shows nothing of it.
class QuietTrap {
 public:
  QuietTrap();
  ~QuietTrap();
  QuietTrap(const QuietTrap&) = delete;
  QuietTrap& operator=(const QuietTrap&) = delete;
};

}  // namespace vornak

#endif  // VORNAK_MODELS_GUARDED_H_
