// Profile likelihoods: the walk of each side, the location of each crossing,
// the verdicts, and the chains as independent tasks.
//
// A side walks from the fitted value p^_k away from it, one refit per point,
// each refit started from the parameters of the point before it.  The step
// adapts so that each step raises PL by about delta / 5.  A side never
// crosses zero: towards zero a step goes at most nine tenths of the way.
// Once PL - ss_min passes delta between two converged points, the crossing
// is located between them by false position with the Illinois halving.
// Each refit is a fit of the one problem with p[k] held, on the tables of
// its chain.  A parameter on the log scale is walked in ln p: v is ln p[k]
// during the walk (the steps, the crossing search and its tolerance act on
// it, without the rule towards zero), and p[k] = exp(v) once it ends.
#include "engine/profile.h"

#include <cmath>
#include <string>
#include <utility>

#include "core/messages.h"
#include "engine/fit.h"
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
  bool (*stop)();      // a stop was asked for: the walk ends at its next point

  // p[k] at v on the walk's scale.
  long double held(long double v) const { return log ? std::exp(v) : v; }

  // One refit at p[k] = held(v) from the parameters `from`.
  ProfilePoint refit_at(double v, const double* from) {
    double start[kPSlots];
    for (int q = 0; q < kPSlots; ++q) start[q] = from[q];
    start[k] = static_cast<double>(held(v));
    FitObserver quiet;
    const FitSummary r = fit(pb, set, pol, start, w, quiet);
    ProfilePoint pt;
    pt.iterations = r.loop;
    pt.v = v;
    pt.ss = r.ss;
    for (int q = 1; q <= pb.n; ++q) pt.p[q] = r.p[q];
    pt.end = end_word(r.end);
    note(pt);
    return pt;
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

  double rise(double ss) const {
    const long double r = static_cast<long double>(ss) - ss_min;
    return static_cast<double>(r);
  }

  // The crossing of PL - ss_min = delta between a (below) and b (above).
  void locate(double a, double ga, const double* pa, double b, double gb) {
    double from[kPSlots];
    for (int q = 0; q < kPSlots; ++q) from[q] = pa[q];
    int moved = 0;  // -1: a moved last, +1: b moved last
    for (int i = 0; i < kMaxCrossingRefits; ++i) {
      const long double width = std::fabs(static_cast<long double>(b) - a);
      const long double scale = std::fmax(walk_sd, std::fabs(b));
      if (width <= kLocateTol * scale) break;
      long double x = a - ga * (static_cast<long double>(b) - a) /
                              (static_cast<long double>(gb) - ga);
      const long double lo = std::fmin(a, b), hi = std::fmax(a, b);
      if (!(x > lo && x < hi)) x = (static_cast<long double>(a) + b) / 2;
      const ProfilePoint pt = refit_at(static_cast<double>(x), from);
      ++out.crossing_refits;
      const long double g = static_cast<long double>(rise(pt.ss)) - delta;
      if (g == 0) {
        a = b = static_cast<double>(x);
        break;
      }
      if (g < 0) {
        a = static_cast<double>(x);
        ga = static_cast<double>(g);
        for (int q = 0; q < kPSlots; ++q) from[q] = pt.p[q];
        if (moved < 0) gb = static_cast<double>(static_cast<long double>(gb) / 2);
        moved = -1;
      } else {
        b = static_cast<double>(x);
        gb = static_cast<double>(g);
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
  }

  void run() {
    const double far = kFar * std::fmax(sd, std::fabs(value));
    const long double zero = kNearZero * std::fabs(value);
    long double h = kFirstStep * half;
    if (!(h > 0) || !std::isfinite(static_cast<double>(h)))
      h = 0.01L * (log ? 1 : std::fabs(value));
    double v_prev = log ? std::log(value) : value, ss_prev = ss_min;
    double p_prev[kPSlots];
    for (int q = 0; q < kPSlots; ++q) p_prev[q] = fitted[q];
    int failures = 0;
    for (;;) {
      if (stop()) {
        out.end = SideEnd::kInterrupted;
        return;
      }
      if (static_cast<int>(out.points.size()) >= kMaxPoints) {
        out.end = SideEnd::kOpen;
        return;
      }
      long double v = v_prev + dir * h;
      // Towards zero at most nine tenths of the way: the walk stays on the
      // side of zero where the fit is.
      const bool towards_zero = !log && (dir < 0) == (value > 0);
      if (towards_zero && !(std::fabs(v) >= std::fabs(v_prev) / 10 && v * value > 0))
        v = static_cast<long double>(v_prev) / 10;
      if (std::fabs(held(v) - value) > far) {
        out.end = SideEnd::kOpen;
        return;
      }
      const ProfilePoint pt = refit_at(static_cast<double>(v), p_prev);
      out.points.push_back(pt);
      const double r = rise(pt.ss);
      if (r > out.max_rise) out.max_rise = r;
      const bool converged = pt.end == std::string(end_word(FitEnd::kConverged));
      if (!converged) {
        if (++failures >= kMaxFailures) {
          out.end = SideEnd::kRefitFailed;
          return;
        }
        v_prev = pt.v;  // the walk goes on past it, from the last good parameters
        continue;
      }
      failures = 0;
      if (static_cast<long double>(r) > delta) {
        const double ga = static_cast<double>(static_cast<long double>(rise(ss_prev)) - delta);
        const double gb = static_cast<double>(static_cast<long double>(r) - delta);
        return locate(v_prev, ga, p_prev, pt.v, gb);
      }
      if (std::fabs(held(pt.v)) <= zero) {
        out.end = SideEnd::kZero;
        return;
      }
      // The next step: about delta / 5 more.
      const long double d = static_cast<long double>(pt.ss) - ss_prev;
      long double f = 2;
      if (d > 0) f = kStepRise * delta / d;
      if (!(f <= 2)) f = 2;
      if (!(f >= 0.5L)) f = 0.5L;
      h = h * f;
      v_prev = pt.v;
      ss_prev = pt.ss;
      for (int q = 0; q < kPSlots; ++q) p_prev[q] = pt.p[q];
    }
  }
};

// One side of a parameter as a task: never throws, never prints.
void run_side(const Problem& pb, const FitSettings& fit_set, const ExecPolicy& pol,
              const double* p_fit, bool (*stop)(), ParameterProfile& pp, int side,
              const ProfileSet& set, int threads) {
  ProfileSide& out = pp.side[side];
  try {
    QuietTrap quiet;
    const bool log = fit_set.log_scale[pp.k];
    Walk w{pb,       fit_set, pol, {},  p_fit, pp.k,       side == 0 ? -1.0 : 1.0,
           pp.value, pp.sd,   0,   log, pp.sd, set.ss_min, set.delta,
           out,      stop};
    {
      long double hw = std::sqrt(static_cast<long double>(set.quantile)) * pp.wald_sd;
      if (log) {
        // The s.d. and the half-width of ln p, to first order.
        hw = hw / pp.value;
        w.walk_sd = static_cast<double>(static_cast<long double>(pp.sd) / pp.value);
      }
      w.half = static_cast<double>(hw);
    }
    w.set.fixed[pp.k] = true;
    w.pol.threads = threads;
    if (w.set.maxloop < kMinLoop) w.set.maxloop = kMinLoop;
    size_fit_tables(w.pb, w.set, w.w);
    w.run();
  } catch (const MathError&) {
    out.end = SideEnd::kTrap;
  } catch (...) {
    out.end = SideEnd::kRefitFailed;
  }
  if (fit_set.log_scale[pp.k]) {
    // From ln p back to p, as the refits held it.
    for (ProfilePoint& pt : out.points) pt.v = pt.p[pp.k];
    if (out.better) out.best.v = out.best.p[pp.k];
    if (out.crossed) out.bound = static_cast<double>(std::exp(static_cast<long double>(out.bound)));
  }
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
        side->end == SideEnd::kInterrupted)
      return Verdict::kNotDetermined;
  }
  if (a.crossed && b.crossed) return Verdict::kIdentifiable;
  return Verdict::kPractical;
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
                         const bool* asked) {
  ProfileSet set;
  set.ss_min = fit.ss;
  set.dof = pb.tn - free_count(pb, fit_set);
  set.sigma_known = fit_set.sigma_known;
  if (set.sigma_known) {
    set.quantile = chi2_quantile_95();
    set.delta = set.quantile;
  } else {
    set.quantile = f_quantile_95(set.dof);
    const long double q = set.quantile, v = fit.ss;
    set.delta = static_cast<double>(q * v / set.dof);
  }
  bool determined[kPSlots] = {};
  for (int i = 1; i <= fit.rank; ++i) determined[fit.perm[i]] = true;
  for (int k = 1; k <= pb.n; ++k) {
    if (!asked[k]) continue;
    ParameterProfile pp;
    pp.k = k;
    pp.value = fit.p[k];
    pp.sd = report_sd(pb, fit_set, fit.cov, k, fit.ss, false);
    pp.wald_sd = set.sigma_known ? std::sqrt(fit.cov[k][k]) : pp.sd;
    if (set.dof > 0 && determined[k] && std::isfinite(pp.wald_sd)) {
      const long double hw = std::sqrt(static_cast<long double>(set.quantile)) * pp.wald_sd;
      const long double v = pp.value;
      pp.wald[0] = static_cast<double>(v - hw);
      pp.wald[1] = static_cast<double>(v + hw);
      pp.wald_known = std::isfinite(pp.wald[0]) && std::isfinite(pp.wald[1]);
    }
    if (set.dof <= 0) {
      pp.reason = msg::kWhyNoDof;
    } else if (!determined[k]) {
      pp.reason = msg::kWhyOutsideRank;
    } else if (!(pp.sd > 0) || !std::isfinite(pp.sd) || !(set.delta > 0) ||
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
                   const double* p_fit, bool (*stop)(), ProfileSet& set) {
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
  // The body catches everything a chain can throw.
  for_each_task(threads, count, body);
}

void judge_profiles(ProfileSet& set) {
  for (ParameterProfile& pp : set.parameters) {
    if (pp.verdict == Verdict::kNotProfiled) continue;
    pp.verdict = verdict_of(pp, set.delta);
    for (const ProfileSide& side : pp.side) {
      if (!side.better) continue;
      if (!set.provisional || static_cast<long double>(side.best.ss) < set.better_ss) {
        set.provisional = true;
        set.better_ss = side.best.ss;
        set.better_k = pp.k;
        for (int q = 0; q < kPSlots; ++q) set.better_p[q] = side.best.p[q];
      }
    }
  }
}

}  // namespace vornak
