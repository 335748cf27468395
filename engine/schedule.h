// The times at which an integration takes a condition's state.
//
// The integrators take the state before a step, when the running step
// count of the trajectory meets an entry of the schedule's stepat, and
// after a condition's last step, into the sample that after_last names.
// The fit samples its data points (the problem's stepat, made by
// derive_schedule); the curves sample the steps of a stride (StrideSteps)
// and the state after the last step; the bands sample both at once; an
// integration at halved intervals samples every data point after 2^j times
// its steps (halved_plan).  The graphic data follow the steps of their
// stride as the steps are taken, one line each, so that a trap leaves the
// lines before it.
#ifndef VORNAK_ENGINE_SCHEDULE_H_
#define VORNAK_ENGINE_SCHEDULE_H_

#include <cstddef>
#include <vector>

#include "core/problem.h"

namespace vornak {

struct IntegrationPlan;

// About this many points per condition: stride = max(1, nn / kCurvePoints).
inline constexpr long long kCurvePoints = 200;

// The stride of the curve of a condition of nn steps (nn >= 0).
inline long long curve_stride(long long nn) {
  return nn / kCurvePoints > 1 ? nn / kCurvePoints : 1;
}

// The stride of the graphic data: output interval / dt in long double,
// truncated toward zero; 0 becomes 1, a finite quotient beyond int is
// clamped; an infinite one (a zero computing interval) or NaN gives 0 and so
// 1, by the one rule of truncate_steps.  It may be negative.
long long output_stride(double interval, double dt);

// The steps of a condition of nn steps that a stride samples, each before
// the step: 0, stride, 2*stride ... below nn (only 0 when the stride is
// below 1); none when nn <= 0.
class StrideSteps {
 public:
  StrideSteps(long long stride, long long nn) : stride_(stride), nn_(nn > 0 ? nn : 0) {}
  // The next step sampled; nn when none is left.
  long long next() const { return next_; }
  // Moves past next().
  void advance() { next_ = stride_ >= 1 && stride_ < nn_ - next_ ? next_ + stride_ : nn_; }

 private:
  long long stride_;
  long long nn_;
  long long next_ = 0;
};

// A sampling schedule: the samples 1..stepat.size() - 2 are taken before
// the step whose running count equals their entry (the closing entry, 0,
// is never taken); samples stepat.size() .. samples() - 1 are taken after
// the last step of the condition that after_last names them for.
struct Schedule {
  std::vector<long long> stepat;
  std::vector<std::size_t> after_last;  // [k], k = 1..nc; 0: none
  // The length of an output row: every sample and slot 0.
  std::size_t samples() const { return stepat.size() + (after_last.empty() ? 0 : after_last.size() - 1); }
};

// Where the curves and the data points lie in a schedule.
struct CurveSamples {
  std::vector<std::vector<std::size_t>> curve;  // [k - 1][j]: the sample of curve time j
  std::vector<std::size_t> point;               // [K]: the sample of data point K; 0: none
};

// The curve times of every condition of plan: steps 0, stride, ... below
// nn, before the step, and nn, after the last step (a condition without
// steps: its initial state, once).  When the plan has a schedule its data
// points are merged in, a point on a curve step sharing its sample; the
// plan's own schedule and starts are read, not changed.
void curve_schedule(const IntegrationPlan& plan, Schedule& out, CurveSamples& at);

// The plan of pb's integration after j halvings of every computing
// interval: each condition's interval divided by 2^j and its steps
// multiplied by 2^j, each data point sampled after 2^j times its step,
// which is the same time.  j = 0: the problem's own integration.  The plan
// samples by `schedule`, which must outlive it.
void halved_plan(const Problem& pb, int j, IntegrationPlan& plan, Schedule& schedule);

// The model time of a curve sample: t0 + l*dt after l steps (t0 itself
// before the first).
double curve_time(double t0, double dt, long long l);

}  // namespace vornak

#endif  // VORNAK_ENGINE_SCHEDULE_H_
