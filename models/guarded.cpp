// The guarded functions and the trap's state.
#include "models/guarded.h"

#include <atomic>
#include <cmath>

namespace vornak {

namespace {
thread_local int quiet_depth = 0;  // live QuietTrap scopes on this thread
std::atomic<MathErrorReport> installed{nullptr};
}  // namespace

QuietTrap::QuietTrap() { ++quiet_depth; }
QuietTrap::~QuietTrap() { --quiet_depth; }

void set_math_error_report(MathErrorReport report) { installed.store(report); }

void matherr(const MathErrorRecord& record) {
  if (quiet_depth == 0) {
    const MathErrorReport report = installed.load();
    if (report != nullptr) report(record);
  }
  throw MathError(record);
}

double guarded_sqrt(double x) {
  if (x < 0) matherr({kDomain, "sqrt", x});
  return std::sqrt(x);
}

double guarded_log(double x) {
  if (x < 0) matherr({kDomain, "log", x});
  if (x == 0) matherr({kSing, "log", x});
  return std::log(x);
}

}  // namespace vornak
