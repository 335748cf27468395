// Profile likelihoods: the walk of each side, the location of each crossing,
// the verdicts, and the chains as independent tasks.
//
// A side walks from the fitted value p^_k away from it, one refit per point,
// each refit started from the parameters of the point before it.  The step
// adapts so that each step raises PL by about delta / 5.  A side never
// crosses zero: towards zero a step goes at most nine tenths of the way.
// Once PL - ss_min passes delta between two converged points, the crossing
// is located between them by false position with the Illinois halving.  A
// parameter outside the fit's rank has no s.d.: its walk goes by factors,
// from its fitted value as scale.  Where a side ends (the final bracket of
// a crossing, the located bound, the last point of an open side or one at
// zero), the integration at half the computing interval must agree with
// PL; where it does not, the side ends at the step.
// Each refit is a fit of the one problem with p[k] held, on the tables of
// its chain.  A parameter on the log scale is walked in ln p: v is ln p[k]
// during the walk (the steps, the crossing search and its tolerance act on
// it, without the rule towards zero), and p[k] = exp(v) once it ends; one
// outside the rank walks by factors of p, as any other.
#include "engine/profile.h"

#include <cmath>
#include <string>
#include <utility>

#include "console/ask.h"
#include "core/messages.h"
#include "engine/fit.h"
#include "engine/halving.h"
#include "engine/parallel.h"
#include "engine/quantiles.h"
#include "engine/statistics.h"
#include "models/guarded.h"

namespace vornak {

const char* side_word(SideEnd end) {
  switch (end) {
    case SideEnd::kCrossed: return "crossed";
    case SideEnd::kZero: return "zero";
    case SideEnd::kOpen: return "open";
    case SideEnd::kTrap: return "trap";
    case SideEnd::kRefitFailed: return "refit_failed";
    case SideEnd::kInterrupted: return "interrupted";
    case SideEnd::kNoMemory: return "no_memory";
    case SideEnd::kStep: return "step";
  }
  return "";
}

const char* verdict_word(Verdict verdict) {
  switch (verdict) {
    case Verdict::kStructural: return "structurally non-identifiable";
    case Verdict::kNotDetermined: return "not determined";
    case Verdict::kPractical: return "practically non-identifiable";
    case Verdict::kIdentifiable: return "identifiable";
    case Verdict::kNotProfiled: return "not profiled";
  }
  return "";
}

namespace {

constexpr int kMaxPoints = 100;        // walk points of a side
constexpr int kMaxFailures = 3;        // refits in a row without converging
constexpr int kMaxCrossingRefits = 30;
constexpr int kMinLoop = 100;          // a refit's maximum loop, at least
constexpr double kStepRise = 0.2;      // each step raises PL by this fraction of delta
constexpr double kFirstStep = 0.2;     // the first step, in Wald half-widths
constexpr double kFar = 1000;          // open beyond this many max(sd, |p^|)
constexpr double kNearZero = 1e-6;     // zero within this fraction of |p^|
constexpr double kFlat = 0.01;         // structurally flat: PL rises less than this of delta
constexpr double kBetterBy = 0.001;    // a better optimum: this fraction of delta below ss_min
constexpr double kLocateTol = 1e-4;    // crossing located to this many max(sd, |v|)
constexpr double kStepTol = 0.1;       // the step may change PL by this fraction of delta
constexpr double kFirstFactor = 1.1;   // outside the rank: the first step's factor
constexpr double kFarFactor = 1e6;     // outside the rank: open beyond this factor of the scale


// The walk of one side of parameter k: its refits are fits of the problem
// with p[k] held, on the chain's own tables.
struct Walk {
  const Problem& pb;
  FitSettings set;    // the fit's, with p[k] held
  ExecPolicy pol;     // the chain's threads
  FitTables w;        // the tables every refit of the chain writes
  const double* fitted;  // p^, all parameters as the fit left them
  int k;
  double dir;         // -1 down, +1 up
  double value;       // p^_k
  double sd;
  double half;     // the Wald half-width, on the walk's scale
  bool log;        // v is ln p[k], else p[k]
  double walk_sd;  // sd on the walk's scale: sd / p^_k on ln p
  double ss_min;
  double delta;
  ProfileSide& out;
  bool (*stop)(StopCheck);  // a stop was asked for: the walk ends at its next check
  bool stopped = false;     // the last refit was stopped: the walk ends
  bool by_factors = false;  // outside the rank: steps multiply |v|
  double scale = 0;         // outside the rank: the walk's scale
  int fail_point = 0;       // the test aid: this walk point's refit is made to fail,
  bool fail_crossing = false;  // or this refit of the crossing search
  Table base = Table();     // the observed columns at the last refit's end, when
  bool base_known = false;  // it converged

  // A refit's observer: quiet, and asking for a stop after every pass.
  struct Refit : FitObserver {
    explicit Refit(bool (*asked)(StopCheck)) : asked(asked) {}
    bool halted() override { return asked(StopCheck::kRefit); }
    bool (*asked)(StopCheck);
  };

  // p[k] at v on the walk's scale.
  long double held(long double v) const { return log ? std::exp(v) : v; }

  // One refit at p[k] = held(v) from the parameters `from`; a refit that a
  // stop ended is no point: the side ends interrupted, and `stopped` says so.
  ProfilePoint refit_at(double v, const double* from, bool fail = false) {
    ThetaVector start(from, from + pb.n + 1);
    start[k] = static_cast<double>(held(v));
    Refit quiet(stop);
    FitSettings once = set;
    if (fail) once.maxloop = 1;
    const FitSummary r = fit(pb, fail ? once : set, pol, start.data(), w, quiet);
    ProfilePoint pt;
    pt.iterations = r.loop;
    pt.v = v;
    pt.ss = r.ss;
    pt.p.assign(static_cast<std::size_t>(pb.n) + 1, 0.0);
    for (int q = 1; q <= pb.n; ++q) pt.p[q] = r.p[q];
    pt.end = end_word(r.end);
    stopped = r.end == FitEnd::kStopped;
    // A converged refit took its last sensitivities at its end: their base
    // holds the observed columns there, which the step check reads.
    base_known = r.end == FitEnd::kConverged;
    if (base_known) base = w.ybase;
    if (stopped) {
      out.end = SideEnd::kInterrupted;
    } else {
      note(pt);
    }
    return pt;
  }

  // A stop asked for at `at`: the side ends interrupted.
  bool interrupted(StopCheck at) {
    if (!stop(at)) return false;
    out.end = SideEnd::kInterrupted;
    return true;
  }

  // A point below the fit's ss by more than rounding shows a better optimum.
  void note(const ProfilePoint& pt) {
    const long double below = static_cast<long double>(ss_min) - kBetterBy * delta;
    if (!(static_cast<long double>(pt.ss) < below)) return;
    if (!out.better || static_cast<long double>(pt.ss) < out.best.ss) {
      out.better = true;
      out.best = pt;
    }
  }

  static bool converged(const ProfilePoint& pt) {
    return pt.end == std::string(end_word(FitEnd::kConverged));
  }

  double rise(double ss) const {
    const long double r = static_cast<long double>(ss) - ss_min;
    return static_cast<double>(r);
  }

  // True when the computing interval is fine enough at p (all parameters,
  // p[k] = v) against its PL: the ss at half the interval within delta / 10
  // of PL and the integration check's criterion met.  Otherwise the side
  // ends at the step, with the halvings that would make it fine enough.
  // PL not a number: the ss at p at the given interval stands for it.
  // observed: the observed columns at p, when known.
  bool step_fine(double v, const double* p, double pl, const Table* observed = nullptr) {
    const StepCompare c = compare_halved(pb, p, pl, observed);
    const long double tol = static_cast<long double>(kStepTol) * delta;
    if (fine_enough(c, std::isnan(pl) ? c.ss : pl, static_cast<double>(tol))) return true;
    end_at_step(v, p);
    return false;
  }

  void end_at_step(double v, const double* p) {
    const long double tol = static_cast<long double>(kStepTol) * delta;
    bool finite = true;
    for (int q = 1; q <= pb.n; ++q) finite = finite && std::isfinite(p[q]);
    out.end = SideEnd::kStep;
    out.crossed = false;
    out.step_v = static_cast<double>(held(v));
    out.step_halvings = finite ? halvings_fine(pb, p, static_cast<double>(tol)) : -1;
  }

  // A converged point, as the walk keeps the last one.
  struct Good {
    double v, ss;
    ThetaVector p;
    Table base;  // the observed columns at p (none: not known)
  };

  // The crossing of PL - ss_min = delta between a (below) and b (above),
  // then the step checked at the final bracket's ends and at the bound.
  // A refit that did not converge is no PL: its ss may lie above it, so
  // it moves neither end.  The next refit goes halfway from it back to a,
  // whose parameters every refit starts from; three in a row end the side
  // as in the walk.
  void locate(const Good& below, const ProfilePoint& above) {
    double a = below.v, b = above.v;
    double ga = static_cast<double>(static_cast<long double>(rise(below.ss)) - delta);
    double gb = static_cast<double>(static_cast<long double>(rise(above.ss)) - delta);
    double ss_a = below.ss, ss_b = above.ss;
    ThetaVector from = below.p, p_b = above.p;
    Table base_a = below.base, base_b = base;  // above is the last refit
    int moved = 0;  // -1: a moved last, +1: b moved last
    int failures = 0;    // refits in a row that did not converge
    double failed = 0;   // the last of them
    for (int i = 0; i < kMaxCrossingRefits; ++i) {
      const long double width = std::fabs(static_cast<long double>(b) - a);
      const long double scale = std::fmax(walk_sd, std::fabs(b));
      if (width <= kLocateTol * scale) break;
      long double x = a - ga * (static_cast<long double>(b) - a) /
                              (static_cast<long double>(gb) - ga);
      const long double lo = std::fmin(a, b), hi = std::fmax(a, b);
      if (!(x > lo && x < hi)) x = (static_cast<long double>(a) + b) / 2;
      if (failures > 0) x = (static_cast<long double>(a) + failed) / 2;
      if (interrupted(StopCheck::kCrossing)) return;
      const bool fail = fail_crossing && out.crossing_refits + 1 == fail_point;
      const ProfilePoint pt = refit_at(static_cast<double>(x), from.data(), fail);
      if (stopped) return;
      ++out.crossing_refits;
      const long double g = static_cast<long double>(rise(pt.ss)) - delta;
      if (g <= 0) out.located.push_back(pt);
      if (!converged(pt)) {
        if (++failures >= kMaxFailures) {
          out.end = SideEnd::kRefitFailed;
          return;
        }
        failed = pt.v;
        continue;
      }
      failures = 0;
      (g < 0 ? base_a : base_b).swap(base);  // converged: its columns are known
      if (g == 0) {
        a = b = static_cast<double>(x);
        ss_a = ss_b = pt.ss;
        from = p_b = pt.p;
        base_a = base_b;
        break;
      }
      if (g < 0) {
        a = static_cast<double>(x);
        ga = static_cast<double>(g);
        ss_a = pt.ss;
        from = pt.p;
        if (moved < 0) gb = static_cast<double>(static_cast<long double>(gb) / 2);
        moved = -1;
      } else {
        b = static_cast<double>(x);
        gb = static_cast<double>(g);
        ss_b = pt.ss;
        p_b = pt.p;
        if (moved > 0) ga = static_cast<double>(static_cast<long double>(ga) / 2);
        moved = 1;
      }
    }
    // The last interpolation between the two ends.
    long double x = a;
    if (a != b) {
      x = a - ga * (static_cast<long double>(b) - a) / (static_cast<long double>(gb) - ga);
      const long double lo = std::fmin(a, b), hi = std::fmax(a, b);
      if (!(x >= lo && x <= hi)) x = (static_cast<long double>(a) + b) / 2;
    }
    out.bound = static_cast<double>(x);
    out.crossed = true;
    out.end = SideEnd::kCrossed;
    // The bound's parameters: those of the bracket's ends, interpolated as v is.
    ThetaVector at(static_cast<std::size_t>(pb.n) + 1);
    const long double part = a == b ? 0 : (x - a) / (static_cast<long double>(b) - a);
    for (int q = 0; q <= pb.n; ++q) {
      const long double pa = from[q], pb_q = p_b[q];
      at[q] = static_cast<double>(pa + part * (pb_q - pa));
    }
    at[k] = static_cast<double>(held(out.bound));
    auto known = [](const Table& t) { return t.empty() ? nullptr : &t; };
    if (step_fine(a, from.data(), ss_a, known(base_a)) &&
        (a == b || step_fine(b, p_b.data(), ss_b, known(base_b))))
      step_fine(out.bound, at.data(), NAN);
  }

  // The next value from v by the step h, away from the fit: v + dir h, or
  // by factors outside the rank.
  long double next_value(double v, long double h) const {
    if (!by_factors) return v + dir * h;
    // Up from a positive v, or down from a negative one, |v| grows.
    const long double grow = (dir > 0) == (v > 0) ? 1 : -1;
    return v * std::exp(grow * h);
  }

  // Too far: the walk ends open before a refit at v.
  bool too_far(long double v) const {
    if (!by_factors) return std::fabs(held(v) - value) > kFar * std::fmax(sd, std::fabs(value));
    return std::fabs(v) > kFarFactor * scale || std::fabs(v) < scale / kFarFactor;
  }

  void run() {
    const long double zero = kNearZero * std::fabs(value);
    long double h = kFirstStep * half;
    if (by_factors) {
      h = std::log(static_cast<long double>(kFirstFactor));
    } else if (!(h > 0) || !std::isfinite(static_cast<double>(h))) {
      h = 0.01L * (log ? 1 : std::fabs(value));
    }
    // The walk's position, and apart from it the last converged point:
    // a refit that did not converge moves the one and not the other.
    const double v_fit = log ? std::log(value) : value;
    double v_at = v_fit;
    Good good{v_fit, ss_min, {}, {}};
    bool walked = false;  // good is a walked point, not the fit
    good.p.assign(fitted, fitted + pb.n + 1);
    int failures = 0;
    for (;;) {
      if (interrupted(StopCheck::kPoint)) return;
      if (static_cast<int>(out.points.size()) >= kMaxPoints) return end_open(good, walked);
      long double v = next_value(v_at, h);
      if (by_factors && v_at == 0) v = dir * scale / 10;
      // Towards zero at most nine tenths of the way: the walk stays on the
      // side of zero where the fit is.
      const bool towards_zero = (dir < 0) == (value > 0);
      if (!by_factors && !log && towards_zero &&
          !(std::fabs(v) >= std::fabs(v_at) / 10 && v * value > 0))
        v = static_cast<long double>(v_at) / 10;
      if (too_far(v)) return end_open(good, walked);
      const bool fail = !fail_crossing && static_cast<int>(out.points.size()) + 1 == fail_point;
      const ProfilePoint pt = refit_at(static_cast<double>(v), good.p.data(), fail);
      if (stopped) return;
      out.points.push_back(pt);
      const double r = rise(pt.ss);
      if (r > out.max_rise) out.max_rise = r;
      bool finite = std::isfinite(pt.ss);
      for (int q = 1; q <= pb.n; ++q) finite = finite && std::isfinite(pt.p[q]);
      if (!finite) {
        out.step_not_finite = true;
        return end_at_step(pt.v, pt.p.data());
      }
      if (!converged(pt)) {
        if (++failures >= kMaxFailures) {
          out.end = SideEnd::kRefitFailed;
          return;
        }
        v_at = pt.v;  // the walk goes on past it, from the last good parameters
        continue;
      }
      failures = 0;
      if (static_cast<long double>(r) > delta) return locate(good, pt);
      if (!by_factors && std::fabs(held(pt.v)) <= zero) {
        out.end = SideEnd::kZero;
        step_fine(pt.v, pt.p.data(), pt.ss, base_known ? &base : nullptr);
        return;
      }
      // The next step: about delta / 5 more.
      const long double d = static_cast<long double>(pt.ss) - good.ss;
      long double f = 2;
      if (d > 0) f = kStepRise * delta / d;
      if (!(f <= 2)) f = 2;
      if (!(f >= 0.5L)) f = 0.5L;
      h = h * f;
      v_at = pt.v;
      good.v = pt.v;
      good.ss = pt.ss;
      good.p = pt.p;
      good.base.swap(base);  // converged: its columns are known
      walked = true;
    }
  }

  // Open: the step checked at the last converged point walked.
  void end_open(const Good& good, bool walked) {
    out.end = SideEnd::kOpen;
    if (walked) step_fine(good.v, good.p.data(), good.ss, good.base.empty() ? nullptr : &good.base);
  }
};

// True when the side of pp walks in ln p: a parameter on the log scale in
// the fit's rank.  One outside the rank walks by factors of p, which are
// even steps of ln p already.
bool walks_log(const FitSettings& fit_set, const ParameterProfile& pp) {
  return fit_set.log_scale[pp.k] && !pp.outside_rank;
}

// One side of a parameter as a task: never prints.  A trap or a failed
// allocation throws, with the points walked so far in the side.
void run_side(const Problem& pb, const FitSettings& fit_set, const ExecPolicy& pol,
              const double* p_fit, bool (*stop)(StopCheck), ParameterProfile& pp, int side,
              const ProfileSet& set, int threads) {
  ProfileSide& out = pp.side[side];
  const bool log = walks_log(fit_set, pp);
  // The walk's steps, its far limit and the crossing's tolerance go by the
  // s.d. of the Wald interval, the one the record's intervals use.
  Walk w{pb,       fit_set,    pol, {},  p_fit,      pp.k,       side == 0 ? -1.0 : 1.0,
         pp.value, pp.wald_sd, 0,   log, pp.wald_sd, set.ss_min, set.delta,
         out,      stop};
  {
    long double hw = std::sqrt(static_cast<long double>(set.quantile)) * pp.wald_sd;
    if (log) {
      // The s.d. and the half-width of ln p, to first order.
      hw = hw / pp.value;
      w.walk_sd = static_cast<double>(static_cast<long double>(pp.wald_sd) / pp.value);
    }
    w.half = static_cast<double>(hw);
  }
  w.set.fixed[pp.k] = true;
  w.by_factors = pp.outside_rank;
  w.scale = pp.scale;
  if (set.fail_k == pp.k && set.fail_side == side) {
    w.fail_point = set.fail_point;
    w.fail_crossing = set.fail_crossing;
  }
  w.pol.threads = threads;
  if (w.set.maxloop < kMinLoop) w.set.maxloop = kMinLoop;
  size_fit_tables(w.pb, w.set, w.w);
  w.run();
}

// How a side ends when its task failed.
SideEnd failed_end(TaskFailure failure) {
  switch (failure) {
    case TaskFailure::kTrap: return SideEnd::kTrap;
    case TaskFailure::kNoMemory: return SideEnd::kNoMemory;
    default: return SideEnd::kRefitFailed;
  }
}

// A side walked in ln p, back to p: its points' held values, as the refits
// held them, and its bound.
double exp_of(double v) { return static_cast<double>(std::exp(static_cast<long double>(v))); }

void side_to_p(ProfileSide& out) {
  for (ProfilePoint& pt : out.points) pt.v = exp_of(pt.v);
  for (ProfilePoint& pt : out.located) pt.v = exp_of(pt.v);
  if (out.better) out.best.v = exp_of(out.best.v);
  if (out.crossed) out.bound = exp_of(out.bound);
}

Verdict verdict_of(const ParameterProfile& pp, double delta) {
  const ProfileSide& a = pp.side[0];
  const ProfileSide& b = pp.side[1];
  const double flat = kFlat * delta;
  if (!a.crossed && !b.crossed && a.max_rise < flat && b.max_rise < flat &&
      (a.end == SideEnd::kOpen || a.end == SideEnd::kZero) &&
      (b.end == SideEnd::kOpen || b.end == SideEnd::kZero))
    return Verdict::kStructural;
  for (const ProfileSide* side : {&a, &b}) {
    if (side->end == SideEnd::kTrap || side->end == SideEnd::kRefitFailed ||
        side->end == SideEnd::kInterrupted || side->end == SideEnd::kNoMemory ||
        side->end == SideEnd::kStep)
      return Verdict::kNotDetermined;
  }
  if (a.crossed && b.crossed) return Verdict::kIdentifiable;
  return Verdict::kPractical;
}

// Why a side ended at the step: where, and the computing interval that
// would be fine enough there.
std::string step_reason(const Problem& pb, int k, const ProfileSide& side) {
  std::string text = format(side.step_not_finite ? msg::kWhyStepNotFinite : msg::kWhyStep, k,
                            side.step_v);
  if (side.step_halvings < 0) return text + format(msg::kWhyStepNone, 1LL << kMaxHalvings);
  return text + format(msg::kWhyStepFine, finer_interval(pb, side.step_halvings).c_str());
}

// The chains: side 0 and 1 of every parameter to be profiled.
std::vector<std::pair<int, int>> chains_of(const ProfileSet& set) {
  std::vector<std::pair<int, int>> chains;
  for (int i = 0; i < static_cast<int>(set.parameters.size()); ++i) {
    if (set.parameters[i].verdict == Verdict::kNotProfiled) continue;
    chains.push_back({i, 0});
    chains.push_back({i, 1});
  }
  return chains;
}

}  // namespace

ProfileSet plan_profiles(const Problem& pb, const FitSettings& fit_set, const ProfileFit& fit,
                         const ThetaFlags& asked) {
  ProfileSet set;
  set.ss_min = fit.ss;
  set.dof = residual_dof(pb, fit_set);
  set.sigma_known = fit_set.sigma_known;
  if (set.sigma_known) {
    set.quantile = chi2_quantile_95();
    set.delta = set.quantile;
  } else {
    set.quantile = f_quantile_95(set.dof);
    const long double q = set.quantile, v = fit.ss;
    set.delta = static_cast<double>(q * v / set.dof);
  }
  // Determined: taken by the factorisation, and not a log-scale parameter
  // that ran off the normal doubles, whose s.d. mean nothing.
  std::vector<bool> determined(static_cast<std::size_t>(pb.n) + 1, false);
  for (int i = 1; i <= fit.rank; ++i)
    determined[fit.perm[i]] = fit.unbounded == nullptr || fit.unbounded[fit.perm[i]] == 0;
  for (int k = 1; k <= pb.n; ++k) {
    if (!asked[k]) continue;
    ParameterProfile pp;
    pp.k = k;
    pp.value = fit.p[k];
    pp.sd = report_sd(pb, fit_set, fit.cov, k, fit.ss, false);
    pp.wald_sd = interval_sd(pb, fit_set, fit.cov, k, fit.ss);
    pp.outside_rank = !determined[k];
    if (pp.outside_rank) {
      pp.sd = pp.wald_sd = 0;
      pp.scale = std::fabs(pp.value);
      if (pp.scale == 0 && fit.start != nullptr) pp.scale = std::fabs(fit.start[k]);
    }
    // Known s.d. of the measurements need no degrees of freedom: delta and
    // the Wald quantile are those of chi-square(1) and the normal.
    const bool dof_needed = !set.sigma_known;
    if ((!dof_needed || set.dof > 0) && determined[k] && std::isfinite(pp.wald_sd)) {
      const long double hw = std::sqrt(static_cast<long double>(set.quantile)) * pp.wald_sd;
      const long double v = pp.value;
      pp.wald[0] = static_cast<double>(v - hw);
      pp.wald[1] = static_cast<double>(v + hw);
      pp.wald_known = std::isfinite(pp.wald[0]) && std::isfinite(pp.wald[1]);
    }
    if (dof_needed && set.dof <= 0) {
      pp.reason = msg::kWhyNoDof;
    } else if (pp.outside_rank) {
      if (!(set.delta > 0) || !std::isfinite(set.delta)) {
        pp.reason = msg::kWhyNoScale;
      } else if (!(pp.scale > 0) || !std::isfinite(pp.scale) || !std::isfinite(pp.value)) {
        pp.reason = msg::kWhyZero;
      } else {
        pp.verdict = Verdict::kIdentifiable;  // to be profiled; judged below
      }
    } else if (!(pp.wald_sd > 0) || !std::isfinite(pp.wald_sd) || !(set.delta > 0) ||
               !std::isfinite(set.delta)) {
      pp.reason = msg::kWhyNoScale;
    } else if (pp.value == 0 || !std::isfinite(pp.value)) {
      pp.reason = msg::kWhyZero;
    } else {
      pp.verdict = Verdict::kIdentifiable;  // to be profiled; judged below
    }
    set.parameters.push_back(pp);
  }

  return set;
}

int profile_chains(const ProfileSet& set) { return static_cast<int>(chains_of(set).size()); }

void walk_profiles(const Problem& pb, const FitSettings& fit_set, const ExecPolicy& pol,
                   const double* p_fit, bool (*stop)(StopCheck), ProfileSet& set) {
  const std::vector<std::pair<int, int>> chains = chains_of(set);
  const int count = static_cast<int>(chains.size());
  const int threads = pol.threads < count ? pol.threads : count;
  // With the chains on the threads, each chain's own passes run serially;
  // a lone chain keeps the passes' threads.
  const int inner = threads > 1 ? 1 : pol.threads;
  auto body = [&](int i) {
    ParameterProfile& pp = set.parameters[chains[i].first];
    run_side(pb, fit_set, pol, p_fit, stop, pp, chains[i].second, set, inner);
  };
  // A chain that fails ends its side; the other chains go on.
  std::vector<TaskFailure> failed(chains.size(), TaskFailure::kNone);
  run_each_task(threads, count, body, failed.data());
  for (int i = 0; i < count; ++i) {
    ParameterProfile& pp = set.parameters[chains[i].first];
    ProfileSide& side = pp.side[chains[i].second];
    // A failed chain keeps the points it walked: those too back to p.
    if (walks_log(fit_set, pp)) side_to_p(side);
    if (failed[i] != TaskFailure::kNone) side.end = failed_end(failed[i]);
  }
}

void judge_profiles(const Problem& pb, ProfileSet& set) {
  for (ParameterProfile& pp : set.parameters) {
    if (pp.verdict == Verdict::kNotProfiled) continue;
    pp.verdict = verdict_of(pp, set.delta);
    for (const ProfileSide& side : pp.side) {
      if (side.end != SideEnd::kStep) continue;
      if (!pp.reason.empty()) pp.reason += "; ";
      pp.reason += step_reason(pb, pp.k, side);
    }
    for (const ProfileSide& side : pp.side) {
      if (!side.better) continue;
      if (!set.provisional || static_cast<long double>(side.best.ss) < set.better_ss) {
        set.provisional = true;
        set.better_ss = side.best.ss;
        set.better_k = pp.k;
        set.better_p = side.best.p;
      }
    }
  }
}

int sides_ended(const ProfileSet& set, SideEnd end) {
  int count = 0;
  for (const ParameterProfile& pp : set.parameters)
    if (pp.verdict != Verdict::kNotProfiled)
      count += (pp.side[0].end == end) + (pp.side[1].end == end);
  return count;
}

}  // namespace vornak
