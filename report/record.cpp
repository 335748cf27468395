// The results record, section by section.
#include "report/record.h"

#include <cmath>
#include <string>

#include "console/ask.h"
#include "core/messages.h"
#include "models/model.h"

namespace vornak {

namespace {

void matrix(JsonWriter& w, int n, const ThetaMatrix& a) {
  w.begin_array();
  for (int q = 1; q <= n; ++q) {
    w.begin_array();
    for (int k = 1; k <= n; ++k) w.number(a[q][k]);
    w.end_array();
  }
  w.end_array();
}

// A number, or null when it is not known.
void number_or_null(JsonWriter& w, bool known, double v) {
  if (known) {
    w.number(v);
  } else {
    w.null();
  }
}

// An interval [low, high], or null when it is not known.
void interval_or_null(JsonWriter& w, bool known, const double* v) {
  if (!known) return w.null();
  w.begin_array();
  w.number(v[0]);
  w.number(v[1]);
  w.end_array();
}

const char* weight_word(int wg1) {
  switch (wg1) {
    case 1: return "none";
    case 2: return "1/y";
    case 3: return "user";
    default: return "";
  }
}

// The program, the data, the method and its settings.
void write_head(JsonWriter& w, const FitRecord& r) {
  const Problem& s = *r.pb;
  const FitSettings& set = *r.set;
  w.key("program");
  w.string(r.program->program);
  w.key("version");
  w.string(r.program->version);
  w.key("model");
  w.string(r.program->model);
  w.key("data_file");
  w.string(s.sbnm);
  w.key("weight_type");
  w.string(weight_word(s.wg1));
  w.key("method");
  w.string(set.lsm == 2 ? "marquardt" : "damping gauss-newton");
  w.key("settings");
  w.begin_object();
  w.key("conv_ss");
  w.number(set.conv_ss);
  w.key("conv_p");
  w.number(set.conv_p);
  w.key("damping");
  number_or_null(w, set.lsm != 2, r.fit->damp);
  w.key("max_loop");
  w.integer(set.maxloop);
  w.end_object();
  w.key("initial_p");
  write_vector(w, s.n, r.fit->initial_p.data());
}

// How the run ended and what it reached.
// The fit ended with values that are not finite: no result, whatever the loop said.
bool not_finite(const FitRecord& r) {
  // Not a loop's end: the record says what stopped it.
  const FitEnd end = r.fit->end;
  if (end == FitEnd::kStopped || end == FitEnd::kTrap || end == FitEnd::kNoMemory) return false;
  if (!r.fit->ss_finite || r.check->not_finite) return true;
  for (int q = 1; q <= r.pb->n; ++q)
    if (!std::isfinite(r.fit->p[q])) return true;
  return false;
}

void write_outcome(JsonWriter& w, const FitRecord& r) {
  w.key("end");
  w.string(not_finite(r) ? "not_finite" : end_word(r.fit->end));
  w.key("iterations");
  w.integer(r.fit->loop);
  w.key("ss");
  w.number(r.fit->ss);
  w.key("tn");
  w.integer(r.pb->tn);
  w.key("n");
  w.integer(r.pb->n);
  w.key("rank");
  w.integer(r.fit->rank);
  w.key("aic");
  w.number(r.stats->aic);
}

void write_parameters(JsonWriter& w, const FitRecord& r) {
  const Problem& s = *r.pb;
  w.key("parameters");
  w.begin_array();
  for (int q = 1; q <= s.n; ++q) {
    const ParameterStatistics& pq = r.stats->parameter[q];
    w.begin_object();
    w.key("name");
    w.string("p[" + std::to_string(q) + "]");
    w.key("value");
    w.number(r.fit->p[q]);
    w.key("sd");
    number_or_null(w, pq.determined, pq.sd);
    w.key("sd_undamped");
    number_or_null(w, pq.taken, pq.sd_undamped);
    w.key("ci95");
    interval_or_null(w, pq.ci_known, pq.ci95);
    w.key("determined");
    w.boolean(pq.determined);
    w.key("sd_conditional");
    w.boolean(pq.sd_conditional);
    w.key("fixed");
    w.boolean(r.set->fixed[q]);
    w.key("nonnegative");
    w.boolean(r.pb->model->nonnegative(r.pb->map.parameter(q)));
    w.key("negative_forbidden");
    w.boolean(negative_forbidden(*r.pb, q, r.fit->p[q]));
    if (pq.log_scale) {
      w.key("scale");
      w.string("log");
      w.key("sd_log");
      number_or_null(w, pq.taken, pq.sd_log);
      w.key("ci95_log");
      interval_or_null(w, pq.ci_log_known, pq.ci95_log);
    }
    w.end_object();
  }
  w.end_array();
}

void write_matrices(JsonWriter& w, const FitRecord& r) {
  w.key("correlation");
  matrix(w, r.pb->n, r.stats->correlation);
  w.key("covariance");
  matrix(w, r.pb->n, r.stats->covariance);
}

void write_conditions(JsonWriter& w, const FitRecord& r) {
  const Problem& s = *r.pb;
  const IntegrationCheck& check = *r.check;
  w.key("conditions");
  w.begin_array();
  for (int k = 1; k <= s.nc; ++k) {
    w.begin_object();
    w.key("t0");
    w.number(s.t0[k]);
    w.key("tf");
    w.number(s.tf[k]);
    w.key("dt");
    w.number(s.dt[k]);
    w.key("steps");
    w.integer(s.nn[k]);
    w.key("initial_x");
    w.begin_array();
    for (int a = 1; a <= s.m; ++a) number_or_null(w, check.base_made, check.initial_x[k][a]);
    w.end_array();
    w.key("c");
    w.begin_array();
    for (int i = 1; i <= s.ncp; ++i) w.number(s.zc[k][i]);
    w.end_array();
    w.end_object();
  }
  w.end_array();
}

void write_residuals(JsonWriter& w, const FitRecord& r) {
  const Problem& s = *r.pb;
  const IntegrationCheck& check = *r.check;
  w.key("residuals");
  w.begin_array();
  int K = 1;
  for (int k = 1; k <= s.nc; ++k) {
    for (int l = 0; l < s.pnt[k]; ++l, ++K) {
      const double t_model = sampled_time(s, k, K);
      for (int i = 1; i <= s.nx; ++i) {
        w.begin_object();
        w.key("condition");
        w.integer(k);
        w.key("t");
        w.number(s.obs[0][K]);
        w.key("t_model");
        w.number(t_model);
        w.key("x");
        w.integer(s.obx[i]);
        w.key("observed");
        w.number(s.obs[i][K]);
        w.key("calculated");
        if (check.base_made) {
          w.number(check.calc[s.obx[i]][K]);
        } else {
          w.null();
        }
        w.key("weight");
        w.number(s.wt[i][K]);
        w.key("residual");
        if (check.base_made) {
          w.number(check.residual[(i - 1) * s.nt + K]);
        } else {
          w.null();
        }
        w.end_object();
      }
    }
  }
  w.end_array();
}

void write_check(JsonWriter& w, const IntegrationCheck& check) {
  w.key("integration_check");
  w.begin_object();
  w.key("made");
  w.boolean(check.made);
  w.key("max_change");
  number_or_null(w, check.made, check.max_change);
  w.key("relative");
  number_or_null(w, check.made, check.relative);
  w.key("fine_enough");
  if (check.made) {
    w.boolean(check.fine_enough);
  } else {
    w.null();
  }
  w.key("condition");
  if (check.made) {
    w.integer(check.condition);
  } else {
    w.null();
  }
  if (check.not_finite) {
    w.key("reason");
    w.string(msg::kCheckNotFinite);
  }
  w.end_object();
}

// A table of rows 1..m as m arrays.
void rows(JsonWriter& w, int m, const Table& t) {
  w.begin_array();
  for (int a = 1; a <= m; ++a) {
    w.begin_array();
    for (double v : t[a]) w.number(v);
    w.end_array();
  }
  w.end_array();
}

// The state every few steps of every condition, and after its last step.
void write_curves(JsonWriter& w, const Problem& s, const std::vector<Curve>& curves) {
  w.begin_array();
  for (std::size_t k = 0; k < curves.size(); ++k) {
    const Curve& c = curves[k];
    w.begin_object();
    w.key("condition");
    w.integer(static_cast<long long>(k) + 1);
    w.key("stride");
    w.integer(c.stride);
    w.key("t");
    w.begin_array();
    for (double t : c.t) w.number(t);
    w.end_array();
    w.key("x");
    rows(w, s.m, c.x);
    w.end_object();
  }
  w.end_array();
}

// The curves, the warnings and the notes on the covariance.
void write_tail(JsonWriter& w, const FitRecord& r) {
  w.key("curves");
  if (r.curves_made) {
    write_curves(w, *r.pb, *r.curves);
  } else {
    w.null();
  }
  w.key("warnings");
  w.begin_array();
  for (const std::string& text : *r.warnings) w.string(text);
  if (r.warnings_dropped > 0) w.string(format(msg::kWarningsNotKept, r.warnings_dropped));
  w.end_array();
  w.key("damping_lambda");
  w.number(r.fit->lambda);  // NaN, no damping rows: null
  w.key("covariance_note");
  if (r.stats->covariance_note != nullptr) {
    w.string(r.stats->covariance_note);
  } else {
    w.null();
  }
}

// Under weight type 3 only: the sum of squares as a chi-square.
void write_chi2(JsonWriter& w, const ChiSquare& c) {
  if (!c.applies) return;
  w.key("chi2");
  w.begin_object();
  w.key("value");
  w.number(c.value);
  w.key("dof");
  w.integer(c.dof);
  w.key("p");
  w.number(c.p);  // NaN: null
  w.key("p_lower");
  w.number(c.p_lower);  // NaN: null
  w.end_object();
}

void write_confidence(JsonWriter& w, const Problem& s, const Bands& b) {
  w.begin_object();
  w.key("label");
  w.string(msg::kBandConfidenceLabel);
  w.key("pointwise");
  w.boolean(true);
  w.key("curves");
  w.begin_array();
  for (std::size_t k = 0; k < b.curves.size(); ++k)
    write_band_condition(w, s.m, static_cast<int>(k) + 1, b.curves[k].lower, b.curves[k].upper);
  w.end_array();
  w.end_object();
}

void write_prediction(JsonWriter& w, const Bands& b) {
  w.begin_object();
  w.key("label");
  w.string(msg::kBandPredictionLabel);
  w.key("points");
  w.begin_array();
  for (const PredictionPoint& pt : b.points) {
    w.begin_object();
    w.key("condition");
    w.integer(pt.condition);
    w.key("t");
    w.number(pt.t);
    w.key("x");
    w.integer(pt.x);
    w.key("calculated");
    w.number(pt.calculated);
    w.key("sd_new");
    w.number(pt.sd_new);
    w.key("lower");
    w.number(pt.lower);
    w.key("upper");
    w.number(pt.upper);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

// The linearised confidence band of the curves and the prediction
// intervals at the data points.
void write_bands(JsonWriter& w, const Problem& s, const Bands& b) {
  w.key("bands");
  w.begin_object();
  w.key("made");
  w.boolean(b.made);
  w.key("reason");
  if (b.reason != nullptr) {
    w.string(b.reason);
  } else {
    w.null();
  }
  w.key("level");
  w.number(0.95);
  w.key("quantile");
  w.number(b.quantile);  // NaN: null
  w.key("dof");
  w.integer(b.dof);
  w.key("parameters");
  w.begin_array();
  for (int i = 1; i <= b.count; ++i) w.string("p[" + std::to_string(b.free[i]) + "]");
  w.end_array();
  w.key("confidence");
  if (b.made) {
    write_confidence(w, s, b);
  } else {
    w.null();
  }
  w.key("prediction");
  if (b.made) {
    write_prediction(w, b);
  } else {
    w.null();
  }
  w.end_object();
}

// A description, or null when the model gives none.
void text_or_null(JsonWriter& w, const char* text) {
  if (text != nullptr && text[0] != '\0') {
    w.string(text);
  } else {
    w.null();
  }
}

void quantities(JsonWriter& w, const char* key, const Quantity* q, int count) {
  w.key(key);
  w.begin_array();
  for (int i = 1; i <= count; ++i) {
    w.begin_object();
    w.key("name");
    w.string(q[i].name);
    w.key("description");
    text_or_null(w, q[i].about);
    w.end_object();
  }
  w.end_array();
}

// The model beyond its name: its species, parameters and constants as it
// names and describes them, the hash of its model file and its
// conservation laws.
void write_model_info(JsonWriter& w, const Model& model) {
  w.key("model_info");
  w.begin_object();
  quantities(w, "species", model.species, model.m);
  quantities(w, "parameters", model.parameters, model.n);
  quantities(w, "constants", model.constants, model.ncp);
  w.key("text_hash");
  text_or_null(w, model.text_hash);
  w.key("conservation_laws");
  w.begin_array();
  for (int l = 0; l < model.law_count; ++l) {
    const ConservationLaw& law = model.laws[l];
    w.begin_object();
    w.key("weights");
    w.begin_array();
    for (int a = 1; a <= model.m; ++a) w.integer(law.weight[a]);
    w.end_array();
    w.key("text");
    w.string(law.text);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

// sum of weight[a] * x[a], in long double.
long double law_value(const ConservationLaw& law, int m, const double* x) {
  long double sum = 0;
  for (int a = 1; a <= m; ++a) {
    const long double v = x[a];
    if (law.weight[a] != 0) sum += static_cast<long double>(law.weight[a]) * v;
  }
  return sum;
}

// The largest drift of law over condition k: the largest |L(x) - L(x(t0))|
// over the states integrated at the fit's p, x(t0) the condition's initial
// state (after the model's derive) and x every state at a data point of
// the condition and every state of its curve.  NaN where a state is not
// finite.
double law_drift(const FitRecord& r, const ConservationLaw& law, int k, int first_point) {
  const Problem& s = *r.pb;
  const IntegrationCheck& check = *r.check;
  const long double start = law_value(law, s.m, check.initial_x[k]);
  long double largest = 0;
  bool not_finite = false;
  auto take = [&](long double value) {
    const long double d = std::fabs(value - start);
    if (!std::isfinite(d)) not_finite = true;
    if (d > largest) largest = d;
  };
  double x[kXSlots] = {};
  for (int l = 0; l < s.pnt[k]; ++l) {
    const int K = first_point + l;
    for (int a = 1; a <= s.m; ++a) x[a] = check.calc[a][K];
    take(law_value(law, s.m, x));
  }
  if (r.curves_made && static_cast<std::size_t>(k) <= r.curves->size()) {
    const Curve& c = (*r.curves)[static_cast<std::size_t>(k) - 1];
    for (std::size_t j = 0; j < c.t.size(); ++j) {
      for (int a = 1; a <= s.m; ++a) x[a] = c.x[a][j];
      take(law_value(law, s.m, x));
    }
  }
  if (not_finite) return std::nan("");
  return static_cast<double>(largest);
}

// How far each conservation law of the model moved in each condition; null
// per condition when the model was not integrated at the fit's p, and
// null as a whole when the problem's count of state variables is not the
// model's (the laws are over the model's).
void write_drift(JsonWriter& w, const FitRecord& r) {
  const Model& model = *r.pb->model;
  const Problem& s = *r.pb;
  w.key("conservation_drift");
  if (s.m != model.m) return w.null();
  w.begin_array();
  for (int l = 0; l < model.law_count; ++l) {
    const ConservationLaw& law = model.laws[l];
    w.begin_object();
    w.key("law");
    w.string(law.text);
    w.key("drift");
    w.begin_array();
    int first_point = 1;
    for (int k = 1; k <= s.nc; ++k) {
      number_or_null(w, r.check->base_made, r.check->base_made ? law_drift(r, law, k, first_point) : 0);
      first_point += s.pnt[k];
    }
    w.end_array();
    w.end_object();
  }
  w.end_array();
}

}  // namespace

void write_band_condition(JsonWriter& w, int m, int k, const Table& lower, const Table& upper) {
  w.begin_object();
  w.key("condition");
  w.integer(k);
  w.key("lower");
  rows(w, m, lower);
  w.key("upper");
  rows(w, m, upper);
  w.end_object();
}

void write_record(JsonWriter& w, const FitRecord& r, const std::function<void()>& midway) {
  w.begin_object();
  write_head(w, r);
  write_outcome(w, r);
  write_parameters(w, r);
  midway();
  write_matrices(w, r);
  write_conditions(w, r);
  write_residuals(w, r);
  write_check(w, *r.check);
  write_tail(w, r);
  // The loop's own end, where `end` says not_finite.
  if (not_finite(r)) {
    w.key("stopped_by");
    w.string(end_word(r.fit->end));
  }
  write_chi2(w, r.stats->chi2);
  // Further keys go here, after all of the above.
  if (r.set->sigma_known) {
    w.key("sigma");
    w.string("known");
  }
  w.key("data_steps");
  w.string(r.pb->data_steps == DataSteps::kNearest ? "nearest" : "truncate");
  write_bands(w, *r.pb, *r.bands);
  write_model_info(w, *r.pb->model);
  write_drift(w, r);
  for (const RecordSection& section : *r.extra) {
    w.key(section.key);
    section.write(w);
  }
  w.end_object();
}

}  // namespace vornak
