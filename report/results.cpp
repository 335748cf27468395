// The end of an estimation run: the integration check, the warnings of the
// fit, and its record.
#include "report/results.h"

#include <cmath>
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

// The final report's trap ends it before its s.d.: the AIC's ln ss, or
// the root of an s.d., as the report forms them.
bool report_cut_short(const Problem& pb, const FitSettings& set, const FitSummary& fit) {
  if (fit.ss <= 0) return true;
  const long double ss = fit.ss, dof = residual_dof(pb, set);
  for (int q = 1; q <= pb.n; ++q) {
    const long double v = fit.cov[q][q];
    if (static_cast<double>(v * ss / dof) < 0) return true;
  }
  return false;
}

// What the end of a fit says of itself: under weight type 3 a sum of
// squares far above or far below the stated s.d., under --sigma=known
// which s.d. the intervals use, parameters below zero that the model
// says cannot be negative, parameters on the log scale that ended
// unbounded, free parameters outside the rank (the others' s.d. then hold
// with those fixed), and a report whose s.d. are not those at the final
// parameters.
void warn_fit_end(const Problem& pb, const FitSettings& set, const FitSummary& fit) {
  const ChiSquare chi2 = chi_square(pb, set, fit.ss);
  if (chi2.applies && chi2.p < kChiSquareFar) {
    const std::string tail =
        chi2.p < 1e-300 ? std::string("p < 1e-300") : format("p = %.2g", chi2.p);
    warn(msg::kFarFromSd, chi2.scale, chi2.value, chi2.dof, tail.c_str());
  } else if (chi2.applies && chi2.p > kChiSquareNear) {
    const std::string tail = chi2.p_lower < 1e-300 ? std::string("p > 1 - 1e-300")
                                                   : format("p = 1 - %.2g", chi2.p_lower);
    warn(msg::kBelowSd, chi2.scale, chi2.value, chi2.dof, tail.c_str());
  }
  if (set.sigma_known) tell(msg::kSigmaKnownSd, chi2.scale);
  std::vector<std::string> values, names;
  for (int q = 1; q <= pb.n; ++q) {
    if (!negative_forbidden(pb, q, fit.p[q])) continue;
    values.push_back(format("p[%d] = %g", q, fit.p[q]));
    names.push_back(format("p[%d]", q));
  }
  if (!values.empty()) warn(msg::kNegativeForbidden, joined(values).c_str(), joined(names).c_str());
  for (int q = 1; q <= pb.n; ++q) {
    if (fit.unbounded[q] == 0) continue;
    warn(msg::kLogUnbounded, q, fit.p[q], fit.unbounded[q] < 0 ? "lower" : "upper");
  }
  // The rest speaks of the report's s.d.: not where the report's trap
  // ends it before them (ss = 0 has no logarithm for the AIC; a negative
  // radicand no root), nor where the values are not finite, no result.
  if (report_cut_short(pb, set, fit) || !std::isfinite(fit.ss)) return;
  for (int q = 1; q <= pb.n; ++q)
    if (!std::isfinite(fit.p[q])) return;
  // The free parameters outside the rank.
  bool taken[kPSlots] = {};
  for (int i = 1; i <= fit.rank; ++i) taken[fit.perm[i]] = true;
  std::vector<std::string> left_out;
  for (int q = 1; q <= pb.n; ++q)
    if (!set.fixed[q] && !taken[q]) left_out.push_back(format("p[%d]", q));
  if (!left_out.empty()) {
    const bool one = left_out.size() == 1;
    warn(msg::kRankConditional, joined(left_out).c_str(), one ? "it" : "those",
         one ? "its own is" : "their own are");
  }
  // Ends at a loop's limit, where the last factorisation was made before
  // the last step (after no smaller ss it is that of the final parameters),
  // when that step moved p or the factor was damped.
  const FitEnd end = fit.end;
  bool moved = set.lsm == 2 && static_cast<long double>(fit.lambda) > 0;
  for (int q = 1; q <= pb.n; ++q)
    if (!set.fixed[q] && static_cast<long double>(fit.factor_p[q]) != fit.p[q]) moved = true;
  if (moved && (end == FitEnd::kLoopMaximum || end == FitEnd::kLambdaLimit ||
                end == FitEnd::kLambdaNoGrowth)) {
    warn(msg::kSdNotConverged, set.lsm == 2 ? msg::kSdNotConvergedMarquardt : "");
  }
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
