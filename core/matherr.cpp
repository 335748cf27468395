// Guarded mathematical functions and the trap's report.
#include "core/matherr.h"

#include <cmath>
#include <cstdio>

#include "core/messages.h"
#include "core/progress.h"

namespace vornak {

namespace {
// A count, not a flag, so that the end of an inner scope leaves an outer one on the same thread
// still quiet.
thread_local int quiet_depth = 0;  // live QuietTrap scopes on this thread
}  // namespace

QuietTrap::QuietTrap() { ++quiet_depth; }
QuietTrap::~QuietTrap() { --quiet_depth; }

void matherr(const MathErrorRecord& record) {
  // Tested before any output, so a quiet thread does not even erase the progress line.
  if (quiet_depth > 0) throw MathError(record);
  progress::erase();
  std::fputs(msg::kMathBreak, stdout);
  switch (record.kind) {
    case kDomain: std::fputs("Domain error : ", stdout); break;
    case kSing: std::fputs("Singularity : ", stdout); break;
    case kOverflow: std::fputs("Overflow : ", stdout); break;
    case kUnderflow: std::fputs("Underflow : ", stdout); break;
    case kTotalLoss: std::fputs("Total loss : ", stdout); break;
    default: break;
  }
  // %lf shows six decimals: an argument of -1e-9 prints as -0.000000.
  std::printf("%s %lf\n", record.function_name, record.argument);
  throw MathError(record);
}

double guarded_sqrt(double x) {
  if (x < 0) matherr({kDomain, "sqrt", x});
  return std::sqrt(x);
}

double guarded_log(double x) {
  if (x < 0) matherr({kDomain, "log", x});
  // -0 also compares equal to 0, so it is reported as a singularity.
  if (x == 0) matherr({kSing, "log", x});
  return std::log(x);
}

}  // namespace vornak
