// The model along a fit's integration steps.
#include "engine/curves.h"

#include <new>

#include "engine/rkg.h"
#include "models/guarded.h"

namespace vornak {

namespace {

void keep(const Problem& s, const Workspace& w, Curve& c) {
  c.t.push_back(w.t);
  for (int a = 1; a <= s.m; ++a) c.x[a].push_back(w.x[a]);
}

}  // namespace

bool model_curves(const Problem& s, const double* p, std::vector<Curve>& out, bool* no_memory) {
  out.clear();
  if (no_memory != nullptr) *no_memory = false;
  QuietTrap quiet;
  try {
    out.resize(s.nc);
    IntegrationPlan plan;
    make_plan(s, plan);
    Workspace w;
    prepare_workspace(plan, p, w);
    for (int k = 1; k <= s.nc; ++k) {
      Curve& c = out[k - 1];
      const long long nn = s.nn[k] > 0 ? s.nn[k] : 0;
      c.stride = curve_stride(nn);
      const std::size_t points = static_cast<std::size_t>(nn / c.stride + 2);
      c.t.reserve(points);
      c.x.assign(s.m + 1, Row());
      for (int a = 1; a <= s.m; ++a) c.x[a].reserve(points);
      // The steps and times of the fit's own integration of condition k.
      load_condition(plan, w, k);
      StrideSampler due(c.stride);
      walk_steps(
          plan.cond[k], w,
          [&](long long) {
            if (due.take()) keep(s, w, c);
          },
          [&](Workspace& ws, double h) { gill_step(plan, ws, h); });
      keep(s, w, c);
    }
    return true;
  } catch (const MathError&) {
  } catch (const std::bad_alloc&) {
    if (no_memory != nullptr) *no_memory = true;
  }
  out.clear();
  return false;
}

}  // namespace vornak
