// The mathematical-error trap.
//
// Every square root and logarithm of the program goes through guarded_sqrt
// and guarded_log.  An argument in error (below zero, or zero for log) is
// described in a MathErrorRecord and handed to matherr, which prints the
// report and throws MathError.  Only the dialog's recovery point catches it,
// so nothing of the abandoned computation runs after the error; files held
// by RAII owners on the way up are closed as the stack unwinds.
#ifndef VORNAK_CORE_MATHERR_H_
#define VORNAK_CORE_MATHERR_H_

#include <stdexcept>

namespace vornak {

// Kinds of math error, numbered as in the SVID convention.
enum MathErrorKind { kDomain = 1, kSing = 2, kOverflow = 3, kUnderflow = 4, kTotalLoss = 5 };

struct MathErrorRecord {
  int kind;                   // one of MathErrorKind, or anything else
  const char* function_name;  // "sqrt", "log", ...
  double argument;            // first argument of the failing call
};

class MathError : public std::runtime_error {
 public:
  explicit MathError(const MathErrorRecord& r)
      : std::runtime_error(r.function_name), record(r) {}
  MathErrorRecord record;
};

// Prints "\nMathematical error. Break.\n", the kind word and the function
// with its argument on standard output, then throws MathError.  While a
// QuietTrap lives on the calling thread it only throws.
[[noreturn]] void matherr(const MathErrorRecord& record);

// sqrt of x; x < 0 goes to matherr (-0 and NaN pass).
double guarded_sqrt(double x);
// natural log of x; x < 0 (domain) and x == 0 (singularity) go to matherr.
double guarded_log(double x);

// While a QuietTrap lives on this thread, matherr throws without printing its
// report: for a computation outside the dialog whose failure the caller
// handles itself, so that the console shows nothing of it.
class QuietTrap {
 public:
  QuietTrap();
  ~QuietTrap();
  QuietTrap(const QuietTrap&) = delete;
  QuietTrap& operator=(const QuietTrap&) = delete;
};

}  // namespace vornak

#endif  // VORNAK_CORE_MATHERR_H_
