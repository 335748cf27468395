// The guarded functions and the trap's state.
#include "models/guarded.h"

#include <atomic>
#include <cmath>

namespace vornak {

namespace {
// A count rather than a flag, so scopes can nest: when the inner of two ends, 2 drops to 1 and the
// trap stays quiet.
thread_local int quiet_depth = 0;  // live QuietTrap scopes on this thread
std::atomic<MathErrorReport> installed{nullptr};
// matherr with the model's parameters in the record.
[[noreturn]] void model_matherr(MathErrorRecord record, const ModelIo& io) {
  // Keeps n within 0..20: an n of 25 would carry the copy past p[20] in both arrays.
  const int n = io.n < 0 ? 0 : io.n < kMaxParameters ? io.n : kMaxParameters;
  record.n = n;
  for (int q = 1; q <= n; ++q) record.p[q] = io.p[q];
  matherr(record);
}

}  // namespace

QuietTrap::QuietTrap() { ++quiet_depth; }
QuietTrap::~QuietTrap() { --quiet_depth; }

void set_math_error_report(MathErrorReport report) { installed.store(report); }

void matherr(const MathErrorRecord& record) {
  if (quiet_depth == 0) {
    // Loaded once, so a change by another thread between the test and the call cannot yield a null
    // call.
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
  // -0 equals 0 and traps here too; std::log would give minus infinity.
  if (x == 0) matherr({kSing, "log", x});
  return std::log(x);
}

double guarded_sqrt(double x, const ModelIo& io) {
  if (x < 0) model_matherr({kDomain, "sqrt", x}, io);
  return std::sqrt(x);
}

double guarded_log(double x, const ModelIo& io) {
  // NaN fails both comparisons, so it is returned as NaN without a trap.
  if (x < 0) model_matherr({kDomain, "log", x}, io);
  if (x == 0) model_matherr({kSing, "log", x}, io);
  return std::log(x);
}

}  // namespace vornak
