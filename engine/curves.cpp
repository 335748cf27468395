// The model along a fit's integration steps.
#include "engine/curves.h"

#include <new>

#include "engine/rkg.h"
#include "models/guarded.h"

namespace vornak {

bool model_curves(const Problem& s, const double* p, std::vector<Curve>& out, bool* no_memory) {
  out.clear();
  if (no_memory != nullptr) *no_memory = false;
  QuietTrap quiet;
  try {
    IntegrationPlan plan;
    make_plan(s, plan);
    Schedule schedule;
    CurveSamples at;
    curve_schedule(plan, schedule, at);
    use_schedule(plan, schedule);
    Table x(kTableRows);
    // Sized only now because curve_schedule settles the number of samples; one row per state
    // variable holds the samples of all conditions.
    for (int a = 1; a <= s.m; ++a) x[a].assign(schedule.samples(), 0.0);
    integrate_serial(plan, p, x);
    out.resize(s.nc);
    for (int k = 1; k <= s.nc; ++k) {
      Curve& c = out[k - 1];
      // A negative step count is taken as 0, so the last step index l below is never negative.
      const long long nn = s.nn[k] > 0 ? s.nn[k] : 0;
      c.stride = curve_stride(nn);
      const std::vector<std::size_t>& samples = at.curve[k - 1];
      const std::size_t count = samples.size();
      c.t.resize(count);
      c.x.assign(s.m + 1, Row());
      for (int a = 1; a <= s.m; ++a) c.x[a].resize(count);
      for (std::size_t j = 0; j < count; ++j) {
        // The last sample is the end of the integration, whether or not the stride divides nn:
        // with nn = 10 and stride 4, l runs 0, 4, 8, 10.
        const long long l = j + 1 < count ? static_cast<long long>(j) * c.stride : nn;
        c.t[j] = curve_time(s.t0[k], s.dt[k], l);
        for (int a = 1; a <= s.m; ++a) c.x[a][j] = x[a][samples[j]];
      }
    }
    return true;
  } catch (const MathError&) {
  } catch (const std::bad_alloc&) {
    if (no_memory != nullptr) *no_memory = true;
  }
  // An allocation can fail with some conditions already copied, so the partial result is dropped.
  out.clear();
  return false;
}

}  // namespace vornak
