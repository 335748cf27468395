// The end of an estimation run: the integration check, the warnings of the
// fit, and its record.
#include "report/results.h"

#include <memory>
#include <new>

#include "console/ask.h"
#include "core/messages.h"
#include "engine/bands.h"
#include "engine/curves.h"
#include "engine/halving.h"

namespace vornak {

namespace {

// The warnings of the fit whose record is still to come (check_fit).
std::vector<std::string> fit_warnings;
std::size_t fit_warnings_dropped = 0;

// The fit's values are not finite: where the integration first is not,
// and a computing interval, found by halving, at which it is finite there.
void warn_not_finite(const Problem& pb, const double* p, double ss,
                     const IntegrationCheck& check) {
  const std::string what = format(msg::kNotFiniteWhat, ss);
  if (check.first == 0) return warn(msg::kNotFiniteNoWhere, what.c_str());
  int halvings = -1;
  try {
    halvings = halvings_finite(pb, p, check.first);
  } catch (const std::bad_alloc&) {
  }
  const std::string finer =
      halvings < 0 ? format(msg::kNotFiniteNoInterval, 1LL << kMaxHalvings)
                   : format(msg::kNotFiniteInterval,
                            finer_interval(pb, halvings, check.first).c_str());
  warn(msg::kNotFinite, what.c_str(), check.first, check.first_t, finer.c_str());
}

// "a", "a and b", "a, b and c".
std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
    out += items[i];
  }
  return out;
}

// What the end of a fit says of itself: under weight type 3 a sum of
// squares far above the stated s.d., and parameters below zero that the
// model says cannot be negative.
void warn_fit_end(const Problem& pb, const FitSettings& set, const FitSummary& fit) {
  const ChiSquare chi2 = chi_square(pb, set, fit.ss);
  if (chi2.applies && chi2.p < kChiSquareFar) {
    const std::string tail =
        chi2.p < 1e-300 ? std::string("p < 1e-300") : format("p = %.2g", chi2.p);
    warn(msg::kFarFromSd, chi2.scale, chi2.value, chi2.dof, tail.c_str());
  }
  std::vector<std::string> values, names;
  for (int q = 1; q <= pb.n; ++q) {
    if (!negative_forbidden(q, fit.p[q])) continue;
    values.push_back(format("p[%d] = %g", q, fit.p[q]));
    names.push_back(format("p[%d]", q));
  }
  if (!values.empty()) warn(msg::kNegativeForbidden, joined(values).c_str(), joined(names).c_str());
}

}  // namespace

void fit_ended(const Problem& pb, const FitSettings& set, const ExecPolicy& pol,
               const FitSummary& fit, const std::vector<RecordSection>& extra) {
  const IntegrationCheck check = check_fit(pb, set, pol, fit);
  record_fit(pb, set, pol, fit, check, extra);
}

IntegrationCheck check_fit(const Problem& pb, const FitSettings& set, const ExecPolicy& pol,
                           const FitSummary& fit) {
  IntegrationCheck check = check_integration(pb, pol, fit.p.data(), fit.ss);
  if (check.made && !check.fine_enough) {
    warn(msg::kCoarseInterval, check.max_change, check.relative, check.condition);
  }
  if (check.not_finite) warn_not_finite(pb, fit.p.data(), fit.ss, check);
  warn_fit_end(pb, set, fit);
  // The warnings about this fit: those since the last one ended.
  fit_warnings = take_warnings(&fit_warnings_dropped);
  return check;
}

void add_fit_warnings(const std::vector<std::string>& texts) {
  try {
    for (const std::string& text : texts) {
      if (fit_warnings.size() < kWarningLog) {
        fit_warnings.push_back(text);
      } else {
        ++fit_warnings_dropped;
      }
    }
  } catch (const std::bad_alloc&) {
    ++fit_warnings_dropped;
  }
}

void record_fit(const Problem& pb, const FitSettings& set, const ExecPolicy& pol,
                const FitSummary& fit, const IntegrationCheck& check,
                const std::vector<RecordSection>& extra) {
  const std::vector<std::string> warnings = std::move(fit_warnings);
  const std::size_t warnings_dropped = fit_warnings_dropped;
  fit_warnings.clear();
  fit_warnings_dropped = 0;
  if (!results_open()) return;
  // Only the record needs it; it is computed before the lock is taken.
  std::unique_ptr<Undamped> undamped;
  if (fit.end != FitEnd::kConverged) {
    try {
      undamped = std::make_unique<Undamped>(undamped_covariance(pb, set, pol, fit.p.data(), fit.p.data()));
    } catch (const std::bad_alloc&) {
      return results_no_memory();
    }
  }
  std::vector<Curve> curves;
  const bool curves_made = model_curves(pb, fit.p.data(), curves);
  const FitStatistics stats = fit_statistics(pb, set, fit, undamped.get());
  const Bands bands = linear_bands(pb, set, pol, fit, stats, curves_made ? &curves : nullptr,
                                   check.base_made ? &check.calc : nullptr);
  const FitRecord record{&results_program(), &pb,         &set,    &fit,      &check,
                         &stats,             curves_made, &curves, &warnings, warnings_dropped,
                         &extra,             &bands};
  append_record([&](JsonWriter& w, const std::function<void()>& midway) {
    write_record(w, record, midway);
  });
}

}  // namespace vornak
