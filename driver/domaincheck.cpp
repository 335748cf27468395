// Checks of the calculation domain against the observed data.
#include "driver/domaincheck.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/ask.h"
#include "core/messages.h"
#include "models/model.h"

namespace vornak {

namespace {

int first_point(const State& s, int k) {
  int K = 1;
  for (int j = 1; j < k; ++j) K += s.pnt[j];
  return K;
}

bool domain_usable(const State& s, int k) {
  return std::isfinite(s.t0[k]) && std::isfinite(s.dt[k]) && s.dt[k] > 0;
}

long long steps_to(const State& s, int k, double tf) {
  const long double t0 = s.t0[k], f = tf, dt = s.dt[k];
  return truncate_steps((f - t0) / dt);
}

// The time tau is on its step: within a few units in the last place of the
// time that the step stands for.
bool on_step(double tau, long long step, double dt) {
  const long double t = tau, at = static_cast<long double>(step) * dt;
  const long double scale = std::fmax(std::fabs(t), std::fabs(at));
  return std::fabs(t - at) <= 4 * DBL_EPSILON * scale;
}

std::string with_digits(double v, int digits) { return format("%.*g", digits, v); }

// The shortest text that reads back as v.
std::string exact_text(double v) {
  for (int p = 1; p < 17; ++p) {
    const std::string t = with_digits(v, p);
    if (std::strtod(t.c_str(), nullptr) == v) return t;
  }
  return with_digits(v, 17);
}

// v with six digits, or more where six would read back below v.
std::string at_least(double v) {
  for (int p = 6; p < 17; ++p) {
    const std::string t = with_digits(v, p);
    if (std::strtod(t.c_str(), nullptr) >= v) return t;
  }
  return with_digits(v, 17);
}

// The number of digits, six or more, that tells a from b.
int digits_apart(double a, double b) {
  int p = 6;
  while (p < 17 && with_digits(a, p) == with_digits(b, p)) ++p;
  return p;
}

// The largest final time whose domain still ends at or before `step`:
// every final time above it samples a point after `step` steps.
std::string final_time_bound(const State& s, int k, long long step) {
  const long double t0 = s.t0[k], dt = s.dt[k];
  double lo = static_cast<double>(t0 + static_cast<long double>(step + 1) * dt);
  if (!std::isfinite(lo)) return format("%g", lo);
  if (steps_to(s, k, lo) > step) {
    for (int i = 0; i < 64; ++i) {
      const double below = std::nextafter(lo, -INFINITY);
      if (!(steps_to(s, k, below) > step)) break;
      lo = below;
    }
  } else {
    for (int i = 0; i < 64 && !(steps_to(s, k, lo) > step); ++i) lo = std::nextafter(lo, INFINITY);
  }
  return at_least(std::nextafter(lo, -INFINITY));
}

// Every data time of condition k lies on a step of dt, in a step of its own.
bool divides_all(const State& s, int k, double dt) {
  const int K0 = first_point(s, k);
  long long previous = -1;
  for (int l = 0; l < s.pnt[k]; ++l) {
    const double tau = s.obs[0][K0 + l];
    if (!std::isfinite(tau)) return false;
    const long long step = data_step(tau, dt, s.data_steps);
    if (step <= previous || !on_step(tau, step, dt)) return false;
    previous = step;
  }
  return true;
}

long long gcd(long long a, long long b) {
  while (b != 0) {
    const long long r = a % b;
    a = b;
    b = r;
  }
  return a;
}

// A computing interval, no longer than the one typed, on whose steps all
// the data times of condition k lie: the times' common decimal unit divided
// by 1, 2, 4, 5, 10, 20, ...  Its text goes to `text`; when the decimal
// value itself falls short (its double lies above the decimal and the
// quotients just below whole numbers), a double a few units lower is
// given, and the decimal goes to `decimal`.  Empty when none is found.
void divisor_interval(const State& s, int k, std::string& text, std::string& decimal) {
  text.clear();
  decimal.clear();
  const int K0 = first_point(s, k);
  long long unit = 0;
  long double scale = 1;
  bool found = false;
  for (int d = 0; d <= 9 && !found; ++d, scale *= 10) {
    unit = 0;
    found = true;
    for (int l = 0; l < s.pnt[k] && found; ++l) {
      const long double v = static_cast<long double>(s.obs[0][K0 + l]) * scale;
      if (!std::isfinite(v) || std::fabs(v) > 1e15L) {
        found = false;
        break;
      }
      const long long r = std::llround(v);
      if (std::fabs(v - r) > 1e-9L * std::fmax(1.0L, std::fabs(static_cast<long double>(r))))
        found = false;
      else
        unit = gcd(unit, r < 0 ? -r : r);
    }
    if (found) break;
  }
  if (!found || unit == 0) return;
  const long double base = unit / scale;
  const long double typed = s.dt[k];
  static const int kFactors[] = {1, 2, 4, 5};
  int tried = 0;
  long double tens = 1;
  for (int e = 0; e <= 12 && tried < 6; ++e, tens *= 10) {
    for (int f : kFactors) {
      const long double c = base / (f * tens);
      if (c > typed * (1 + 1e-12L)) continue;
      ++tried;
      const std::string dec = with_digits(static_cast<double>(c), 15);
      const double cd = std::strtod(dec.c_str(), nullptr);
      if (divides_all(s, k, cd)) {
        text = dec;
        return;
      }
      double below = cd;
      for (int i = 0; i < 8; ++i) {
        below = std::nextafter(below, 0.0);
        if (divides_all(s, k, below)) {
          text = exact_text(below);
          decimal = dec;
          return;
        }
      }
      if (tried >= 6) return;
    }
  }
}

}  // namespace

bool report_unreachable(const State& s, int k) {
  const int K0 = first_point(s, k);
  const bool usable = domain_usable(s, k);
  const bool final_finite = std::isfinite(s.tf[k]);
  bool fixable = false;
  bool any = false;
  long long last_step = -1;  // of the points a finite Final t would reach
  long long previous_step = -1;
  double previous_tau = 0;
  // A domain typed wrong may miss thousands of points: each cause names its
  // first point, the points beyond the final time are named together, and
  // the others are counted.
  enum Cause { kNoTime, kBeforeStart, kOutOfOrder, kUnreachable, kStepCap, kBeyondAny, kSameStep,
               kCauses };
  int seen[kCauses] = {};
  int more = 0;
  auto first_of = [&](Cause c) {
    if (seen[c]++ == 0) return true;
    ++more;
    return false;
  };
  int beyond = 0, beyond_first = 0, beyond_last = 0;
  double beyond_tau = 0;
  long long beyond_step = -1;
  for (int l = 0; l < s.pnt[k]; ++l) {
    const int j = l + 1;
    const double tau = s.obs[0][K0 + l];
    const long long step = data_step(tau, s.dt[k], s.data_steps);
    const bool reached = step_reached(tau, s.dt[k], step, s.nn[k], previous_step);
    if (!reached) {
      any = true;
      const long double t0 = s.t0[k], t = tau;
      if (!usable) {
        fixable = true;
      } else if (!std::isfinite(static_cast<long double>(tau) / s.dt[k])) {
        if (first_of(kNoTime)) say(msg::kPointNoTime, j, k, tau);
      } else if (step < 0) {
        if (first_of(kBeforeStart)) say(msg::kPointBeforeStart, j, k, tau);
      } else if (l > 0 && !(tau > previous_tau)) {
        if (first_of(kOutOfOrder)) say(msg::kPointOutOfOrder, j, k, tau, previous_tau);
      } else if (!std::isfinite(static_cast<double>(t0 + t))) {
        if (first_of(kUnreachable)) say(msg::kPointUnreachable, j, k, tau);
      } else if (step >= INT_MAX) {
        // No condition takes more steps than an int counts: the interval
        // has to grow until the point lies within them.
        const long double least = t / (INT_MAX - 1);
        if (first_of(kStepCap))
          say(msg::kPointStepCap, j, k, tau, INT_MAX, s.dt[k],
              at_least(static_cast<double>(least)).c_str());
        fixable = true;
      } else if (!final_finite) {
        last_step = step;
        fixable = true;
      } else if (step >= s.nn[k]) {
        const std::string bound = final_time_bound(s, k, step);
        if (std::isfinite(std::strtod(bound.c_str(), nullptr))) {
          if (beyond++ == 0) {
            beyond_first = j;
            beyond_tau = tau;
          }
          beyond_last = j;
          if (step > beyond_step) beyond_step = step;
        } else if (first_of(kBeyondAny)) {
          say(msg::kPointBeyondAnyFinal, j, k, tau, s.dt[k]);
        }
        fixable = true;
      } else {
        if (first_of(kSameStep)) say(msg::kPointSameStep, j, k, tau, s.dt[k], previous_tau, tau);
        fixable = true;
      }
    }
    previous_step = step;
    previous_tau = tau;
  }
  if (beyond == 1) {
    say(msg::kPointBeyondFinal, beyond_first, k, beyond_tau,
        final_time_bound(s, k, beyond_step).c_str());
  } else if (beyond > 1) {
    say(msg::kPointsBeyondFinal, beyond_first, beyond_last, k, beyond, beyond_tau,
        final_time_bound(s, k, beyond_step).c_str());
  }
  if (more > 0) say(msg::kPointsMore, more, more == 1 ? "" : "s", k);
  if (any && !usable) say(msg::kDomainReachesNone, k);
  if (last_step >= 0) {
    const std::string bound = final_time_bound(s, k, last_step);
    say(msg::kFinalNotFinite, k, s.tf[k], bound.c_str());
  }
  return fixable;
}

void warn_no_steps(const State& s, int k) {
  if (s.nn[k] <= 0) warn(msg::kWarnNoSteps, k, s.t0[k], s.tf[k], s.dt[k]);
}

void warn_off_step(const State& s) {
  for (int k = 1; k <= s.nc; ++k) {
    if (!domain_usable(s, k)) continue;
    const int K0 = first_point(s, k);
    std::vector<int> off;
    int nearer = 0;  // of those off, the points that the nearest-step rule takes to a step
    long long previous = -1;
    for (int l = 0; l < s.pnt[k]; ++l) {
      const double tau = s.obs[0][K0 + l];
      const long long step = data_step(tau, s.dt[k], s.data_steps);
      const bool reached = step_reached(tau, s.dt[k], step, s.nn[k], previous);
      previous = step;
      if (reached && !on_step(tau, step, s.dt[k])) {
        off.push_back(K0 + l);
        if (data_step(tau, s.dt[k], DataSteps::kNearest) != step) ++nearer;
      }
    }
    if (off.empty()) continue;
    const int count = static_cast<int>(off.size());
    const bool nearest = s.data_steps == DataSteps::kNearest;
    warn(nearest ? msg::kWarnOffStepNearest : msg::kWarnOffStep, k, count,
         count == 1 ? "" : "s");
    for (int i = 0; i < count && i < 3; ++i) {
      const double tau = s.obs[0][off[i]];
      const double at = sampled_time(s, k, off[i]);
      if (s.t0[k] == 0) {
        const int p = digits_apart(tau, at);
        warn(msg::kWarnOffStepPoint, with_digits(tau, p).c_str(), with_digits(at, p).c_str());
      } else {
        const long double t0 = s.t0[k], t = tau;
        const double model = static_cast<double>(t0 + t);
        const int p = digits_apart(model, at);
        warn(msg::kWarnOffStepPointT0, with_digits(tau, p).c_str(), with_digits(model, p).c_str(),
             with_digits(at, p).c_str());
      }
    }
    if (count > 3) warn(msg::kWarnOffStepMore, count - 3);
    std::string text, decimal;
    divisor_interval(s, k, text, decimal);
    if (text.empty()) {
      warn("%s", msg::kWarnOffStepHintNone);
    } else if (decimal.empty()) {
      warn(msg::kWarnOffStepHint, text.c_str());
    } else {
      warn(msg::kWarnOffStepHintBinary, text.c_str(), decimal.c_str());
    }
    if (nearer > 0) warn(msg::kWarnOffStepNearestHint, nearer, count);
  }
}

void warn_model_counts(const State& s) {
  const Model& model = *s.model;
  if (s.m != model.m || s.n != model.n) warn(msg::kWarnModelCounts, model.m, model.n, s.m, s.n);
}

}  // namespace vornak
