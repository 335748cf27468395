// The model along a fit's integration steps.
#include "engine/curves.h"

#include <new>

#include "models/guarded.h"

namespace vornak {

namespace {

void keep(const IntegrationPlan& plan, const Workspace& w, Curve& c) {
  c.t.push_back(w.t);
  for (int a = 1; a <= plan.m; ++a) c.x[a].push_back(w.x[a]);
}

}  // namespace

void condition_curve(const IntegrationPlan& plan, Workspace& w, int k, Curve& c, Table* data) {
  const long long nn = plan.cond[k].nn > 0 ? plan.cond[k].nn : 0;
  c.stride = nn / kCurvePoints > 1 ? nn / kCurvePoints : 1;
  const std::size_t points = static_cast<std::size_t>(nn / c.stride + 2);
  c.t.clear();
  c.t.reserve(points);
  c.x.assign(plan.m + 1, Row());
  for (int a = 1; a <= plan.m; ++a) c.x[a].reserve(points);
  // The data points of condition k and the running step count, where the
  // fit's integration has them when it reaches the condition.
  SampleCursor cursor{nullptr, 0, 0, 0};
  if (data != nullptr)
    cursor = SampleCursor{plan.stepat->data(), plan.stepat->size() - 1, plan.starts.sample[k],
                          plan.starts.counter[k]};
  // The steps and times of the fit's own integration of condition k.
  load_condition(plan, w, k);
  StrideSampler due(c.stride);
  walk_steps(
      plan.cond[k], w,
      [&](long long) {
        if (due.take()) keep(plan, w, c);
        if (data == nullptr) return;
        const std::size_t kept = cursor.take();
        if (kept == 0) return;
        for (int a = 1; a <= plan.m; ++a)
          if (!(*data)[a].empty()) (*data)[a][kept] = w.x[a];
      },
      [&](Workspace& ws, double h) { gill_step(plan, ws, h); });
  keep(plan, w, c);
}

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
    for (int k = 1; k <= s.nc; ++k) condition_curve(plan, w, k, out[k - 1], nullptr);
    return true;
  } catch (const MathError&) {
  } catch (const std::bad_alloc&) {
    if (no_memory != nullptr) *no_memory = true;
  }
  out.clear();
  return false;
}

}  // namespace vornak
