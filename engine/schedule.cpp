// The sampling schedules: the curves and the bands, the graphic data's
// stride, the integration at halved intervals.
#include "engine/schedule.h"

#include "engine/rkg.h"

namespace vornak {

// Turns integration plans into lists of running step counts at which states are sampled, and
// records which sample serves which curve time or data point. curve_schedule merges two ascending
// streams, the curve's strided steps and the data points, condition by condition, then adds one
// closing state per condition. halved_plan instead rescales the problem's own list for finer
// steps.
void curve_schedule(const IntegrationPlan& plan, Schedule& out, CurveSamples& at) {
  const bool points = plan.stepat != nullptr;
  out.stepat.assign(1, 0);
  out.after_last.assign(plan.nc + 1, 0);
  at.curve.assign(plan.nc, {});
  at.point.assign(points ? plan.stepat->size() - 1 : 1, 0);
  long long counter = 0;
  for (int k = 1; k <= plan.nc; ++k) {
    const long long nn = plan.cond[k].nn > 0 ? plan.cond[k].nn : 0;
    const long long stride = curve_stride(nn);
    std::size_t K = points ? plan.starts.sample[k] : 0;
    const std::size_t K_end = points ? plan.starts.sample[k + 1] : 0;
    for (StrideSteps curve(stride, nn);;) {
      const long long l = curve.next();
      // Data entries are running counts, so the condition's starting count is taken off; nn stands
      // for "none left". With nn = 1000 the stride is 5, and a data point at local step 7 gives 0,
      // 5, 7, 10.
      const long long data = K < K_end ? (*plan.stepat)[K] - plan.starts.counter[k] : nn;
      const long long next = l < data ? l : data;
      if (next >= nn) break;
      out.stepat.push_back(counter + next);
      const std::size_t sample = out.stepat.size() - 1;
      if (next == l) {
        at.curve[k - 1].push_back(sample);
        curve.advance();
      }
      // Takes one data point per pass, so a second one at the same step gets an entry of its own.
      if (next == data) at.point[K++] = sample;
    }
    counter += nn;
  }
  out.stepat.push_back(0);
  // The state after each condition's last step, past the closing entry.
  for (int k = 1; k <= plan.nc; ++k) {
    // With 12 entries in stepat and two conditions these are samples 12 and 13, and samples() is
    // 14.
    out.after_last[k] = out.stepat.size() + static_cast<std::size_t>(k - 1);
    at.curve[k - 1].push_back(out.after_last[k]);
  }
}

long long output_stride(double interval, double dt) {
  const long double q = static_cast<long double>(interval) / dt;
  const long long stride = truncate_steps(q);
  return stride == 0 ? 1 : stride;
}

void halved_plan(const Problem& pb, int j, IntegrationPlan& plan, Schedule& schedule) {
  make_plan(pb, plan);
  const long long factor = 1LL << j;
  schedule.stepat = pb.stepat;
  // The closing 0 stays 0 under the factor.
  for (long long& step : schedule.stepat) step = factor * step;
  schedule.after_last.clear();
  for (int k = 1; k <= plan.nc; ++k) {
    const long double h = plan.cond[k].dt;
    plan.cond[k].dt = static_cast<double>(h / static_cast<long double>(factor));
    plan.cond[k].nn = factor * plan.cond[k].nn;
  }
  use_schedule(plan, schedule);
}

double curve_time(double t0, double dt, long long l) { return l == 0 ? t0 : step_time(t0, dt, l); }

}  // namespace vornak
