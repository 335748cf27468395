// The profiles' table on standard error and their key in the record.
#include "report/profiles.h"

#include <cmath>
#include <cstdarg>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "console/ask.h"
#include "core/messages.h"
#include "engine/parallel.h"
#include "engine/rkg.h"

namespace vornak {

namespace {

// A line of the table: on standard error after what standard output holds,
// and not a warning (it is not logged for the record's warnings).
void line(std::FILE* err, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void line(std::FILE* err, const char* fmt, ...) {
  std::fflush(stdout);
  va_list ap;
  va_start(ap, fmt);
  // Nothing is added to the formatted text, so a line end has to come from fmt itself.
  std::vfprintf(err, fmt, ap);
  va_end(ap);
}

// One end of the interval as the table shows it: the bound where the walk crossed, to six
// significant digits (0.1234567 gives 0.123457), else the word for how that side ended.
std::string side_text(const ProfileSide& side) {
  if (side.crossed) return format("%-g", side.bound);
  return side_word(side.end);
}

// v is read only when known is true, and is indexed from 0, unlike the parameter vectors, which
// start at 1.
void pair(JsonWriter& w, bool known, const double* v) {
  if (!known) return w.null();
  w.begin_array();
  w.number(v[0]);
  w.number(v[1]);
  w.end_array();
}

void write_point(JsonWriter& w, int n, const ProfilePoint& pt, const char* side) {
  w.begin_object();
  w.key("side");
  w.string(side);
  w.key("v");
  w.number(pt.v);
  w.key("ss");
  w.number(pt.ss);
  w.key("p");
  write_vector(w, n, pt.p.data());
  w.key("end");
  w.string(pt.end);
  w.key("iterations");
  w.integer(pt.iterations);
  w.end_object();
}

// Writes the same keys whatever the verdict, so a script can rely on their presence: a parameter
// that was not profiled has null for ci95, down and up, and empty arrays for the two lists of
// points.
void write_parameter(JsonWriter& w, int n, const ParameterProfile& pp,
                     const ProfilePoint& fit) {
  w.begin_object();
  w.key("name");
  w.string("p[" + std::to_string(pp.k) + "]");
  w.key("value");
  w.number(pp.value);
  w.key("sd");
  if (pp.outside_rank) w.null(); else w.number(pp.sd);
  w.key("wald");
  pair(w, pp.wald_known, pp.wald);
  w.key("verdict");
  w.string(verdict_word(pp.verdict));
  const bool profiled = pp.verdict != Verdict::kNotProfiled;
  w.key("reason");
  // Null stands for a profiled parameter with nothing to explain; one not profiled gets its reason
  // as a string, even an empty one.
  if (profiled && pp.reason.empty()) {
    w.null();
  } else {
    w.string(pp.reason);
  }
  const ProfileSide& down = pp.side[0];
  const ProfileSide& up = pp.side[1];
  w.key("ci95");
  if (profiled) {
    w.begin_array();
    // Each end is judged by itself: a crossing at 0.5 below and none above gives [0.5, null].
    if (down.crossed) w.number(down.bound); else w.null();
    if (up.crossed) w.number(up.bound); else w.null();
    w.end_array();
  } else {
    w.null();
  }
  w.key("down");
  if (profiled) w.string(side_word(down.end)); else w.null();
  w.key("up");
  if (profiled) w.string(side_word(up.end)); else w.null();
  // The walked points in increasing v: the down side from its far end, the
  // fit itself, then the up side.
  w.key("points");
  w.begin_array();
  if (profiled) {
    // Each side is stored outward from the fit, so only the down side is reversed: with the fit at
    // 2, down points 1.8, 1.5 and up point 2.3 come out as 1.5, 1.8, 2, 2.3.
    for (auto it = down.points.rbegin(); it != down.points.rend(); ++it)
      write_point(w, n, *it, "down");
    // A copy, because the same fit is written under every profiled parameter and only v differs
    // between them.
    ProfilePoint at = fit;
    at.v = pp.value;
    write_point(w, n, at, "fit");
    for (const ProfilePoint& pt : up.points) write_point(w, n, pt, "up");
  }
  w.end_array();
  // The crossing searches' refits within delta, down side first, each in
  // the order refitted.
  w.key("crossing_points");
  w.begin_array();
  if (profiled) {
    for (const ProfilePoint& pt : down.located) write_point(w, n, pt, "down");
    for (const ProfilePoint& pt : up.located) write_point(w, n, pt, "up");
  }
  w.end_array();
  w.end_object();
}

void write_band(JsonWriter& w, const ProfileBand& band) {
  if (!band.made) return w.null();
  w.begin_object();
  w.key("label");
  w.string(msg::kBandProfilesLabel);
  w.key("inner");
  w.boolean(true);
  w.key("parameters");
  w.begin_array();
  for (int k : band.parameters) w.string("p[" + std::to_string(k) + "]");
  w.end_array();
  w.key("points");
  w.integer(band.points);
  w.key("curves");
  w.begin_array();
  for (std::size_t k = 0; k < band.lower.size(); ++k) {
    // Row 0 of the table is not a state variable, so a table of 4 rows is written as 3; the
    // condition number likewise is the index plus 1.
    const Table& lower = band.lower[k].x;
    write_band_condition(w, static_cast<int>(lower.size()) - 1, static_cast<int>(k) + 1, lower,
                         band.upper[k].x);
  }
  w.end_array();
  w.key("not_finite");
  w.integer(band.not_finite);
  w.end_object();
}

void write_profiles(JsonWriter& w, int n, const ProfileSet& set, const ProfilePoint& fit,
                    const ProfileBand* band) {
  w.begin_object();
  w.key("ss_min");
  w.number(set.ss_min);
  w.key("delta");
  w.number(set.delta);
  w.key("quantile");
  w.number(set.quantile);
  w.key("dof");
  w.integer(set.dof);
  w.key("provisional");
  w.boolean(set.provisional);
  w.key("better_fit");
  if (set.provisional) {
    w.begin_object();
    w.key("parameter");
    w.string("p[" + std::to_string(set.better_k) + "]");
    w.key("ss");
    w.number(set.better_ss);
    w.key("p");
    write_vector(w, n, set.better_p.data());
    w.end_object();
  } else {
    w.null();
  }
  w.key("parameters");
  w.begin_array();
  for (const ParameterProfile& pp : set.parameters) write_parameter(w, n, pp, fit);
  w.end_array();
  w.key("band");
  if (band != nullptr) write_band(w, *band); else w.null();
  w.end_object();
}

// The most profile points integrated in one pass: their curves are held
// until the envelope has taken them in.
constexpr int kBandBatch = 64;

// A point of the band: PL - ss_min <= delta (as the walk compares them),
// its refit converged.
bool in_band(const ProfileSet& set, const ProfilePoint& pt) {
  // The difference is taken in long double and rounded to double before the test, so a point on
  // the limit is judged alike in both places. With ss_min 10 and delta 2, an ss of 12 is kept and
  // 12.1 is not; a NaN fails the test and is left out.
  const double rise = static_cast<double>(static_cast<long double>(pt.ss) - set.ss_min);
  return rise <= set.delta && pt.end == std::string(end_word(FitEnd::kConverged));
}

// Returns pointers into set, which must stay unchanged while they are in use. It also fills
// band.parameters, where a profiled parameter is listed even if none of its points is kept.
std::vector<const ProfilePoint*> band_points(const ProfileSet& set, ProfileBand& band) {
  std::vector<const ProfilePoint*> kept;
  for (const ParameterProfile& pp : set.parameters) {
    if (pp.verdict == Verdict::kNotProfiled) continue;
    band.parameters.push_back(pp.k);
    for (const ProfileSide& side : pp.side) {
      if (side.end == SideEnd::kStep) continue;
      for (const std::vector<ProfilePoint>* list : {&side.points, &side.located})
        for (const ProfilePoint& pt : *list)
          if (in_band(set, pt)) kept.push_back(&pt);
    }
  }
  return kept;
}

// Looks at x from row 1 on, the rows that widen reads.
bool finite_curves(const std::vector<Curve>& curves) {
  for (const Curve& c : curves)
    for (std::size_t a = 1; a < c.x.size(); ++a)
      for (double v : c.x[a])
        if (!std::isfinite(v)) return false;
  return true;
}

// The envelope takes the curves in: -0 counts below +0, so that its ends
// do not depend on the order the curves come in.
void widen(ProfileBand& band, const std::vector<Curve>& curves) {
  // The ranges come from curves and index the envelope too, so both must have the same conditions,
  // rows and lengths; profile_band gets them all from model_curves on one problem.
  for (std::size_t k = 0; k < curves.size(); ++k) {
    for (std::size_t a = 1; a < curves[k].x.size(); ++a) {
      const Row& x = curves[k].x[a];
      Row& lower = band.lower[k].x[a];
      Row& upper = band.upper[k].x[a];
      for (std::size_t j = 0; j < x.size(); ++j) {
        const double v = x[j];
        // The equality case matters only for zeros: if lower holds +0 and v is -0, lower becomes
        // -0, while for other equal values the assignment changes nothing. A NaN would fail every
        // comparison and pass unnoticed, so the caller tests with finite_curves first.
        if (v < lower[j] || (v == lower[j] && std::signbit(v))) lower[j] = v;
        if (v > upper[j] || (v == upper[j] && !std::signbit(v))) upper[j] = v;
      }
    }
  }
}

}  // namespace

void print_profile_table(std::FILE* err, int n, const ProfileSet& set) {
  if (set.parameters.empty()) return;
  if (set.sigma_known) {
    line(err, msg::kProfileHeadKnown, set.ss_min, set.delta);
  } else {
    line(err, msg::kProfileHead, set.ss_min, set.delta, set.dof, set.quantile);
  }
  for (const ParameterProfile& pp : set.parameters) {
    if (pp.verdict == Verdict::kNotProfiled) {
      line(err, msg::kProfileNot, pp.k, pp.value, pp.reason.c_str());
      continue;
    }
    const std::string wald = pp.wald_known
                                 ? format(msg::kProfileRange, pp.wald[0], pp.wald[1])
                                 : std::string("none");
    const std::string low = side_text(pp.side[0]), high = side_text(pp.side[1]);
    if (pp.outside_rank) line(err, msg::kProfileNoSd, pp.k);
    line(err, msg::kProfileLine, pp.k, pp.value, wald.c_str(), low.c_str(), high.c_str(),
         verdict_word(pp.verdict), set.provisional ? msg::kProfileProvisional : "");
    if (!pp.reason.empty()) line(err, msg::kProfileWhy, pp.k, pp.reason.c_str());
  }
  if (set.provisional) {
    std::string p;
    for (int q = 1; q <= n; ++q) p += format(q == 1 ? "%-g" : ", %-g", set.better_p[q]);
    warn(msg::kProfileBetter, set.better_k, set.better_ss, set.ss_min, p.c_str());
  }
}

// Starts the envelope from the fit's own curves, then widens it batch by batch. Tasks integrate in
// parallel, but the envelope and the counts are touched only by the serial loop after them, so
// they need no lock.
ProfileBand profile_band(const Problem& pb, const ExecPolicy& pol, const ProfileSet& set,
                         const double* p_fit) {
  ProfileBand band;
  const std::vector<const ProfilePoint*> kept = band_points(set, band);
  bool no_memory = false;
  std::vector<Curve> fit_curves;
  if (!model_curves(pb, p_fit, fit_curves, &no_memory)) {
    if (no_memory) throw std::bad_alloc();
    return band;
  }
  if (!finite_curves(fit_curves)) return band;
  // The copy has to come before the move, which empties fit_curves. Starting both ends at the fit
  // keeps it inside the band, and gives a valid band even when no point is kept.
  band.lower = fit_curves;
  band.upper = std::move(fit_curves);
  const int count = static_cast<int>(kept.size());
  const long long steps = integration_steps(pb);
  // 150 kept points run as batches of 64, 64 and 22.
  for (int first = 0; first < count; first += kBandBatch) {
    const int size = count - first < kBandBatch ? count - first : kBandBatch;
    std::vector<std::vector<Curve>> curves(size);
    // char and not bool: std::vector<bool> packs its elements into shared words, so tasks writing
    // neighbouring flags would race.
    std::vector<char> made(size, 0), short_of_memory(size, 0);
    std::vector<TaskFailure> failed(size, TaskFailure::kNone);
    auto body = [&](int i) {
      bool lacked = false;
      made[i] = model_curves(pb, kept[first + i]->p.data(), curves[i], &lacked);
      short_of_memory[i] = lacked;
    };
    run_each_task(pass_threads(pol, PassWork::kGillSteps, size, size * steps), size, body,
                  failed.data());
    // In the points' order, whatever the threads.
    for (int i = 0; i < size; ++i) {
      // Lack of memory ends the whole band and is not counted in not_finite, since it says nothing
      // about the point.
      if (short_of_memory[i] || failed[i] == TaskFailure::kNoMemory) throw std::bad_alloc();
      if (failed[i] == TaskFailure::kNone && made[i] && finite_curves(curves[i])) {
        widen(band, curves[i]);
        ++band.points;
      } else {
        ++band.not_finite;
      }
    }
  }
  // Set only after the last batch; by then points and not_finite add up to the number of points
  // kept.
  band.made = true;
  return band;
}

RecordSection profiles_section(int n, const double* p, const ProfileSet* set, FitEnd end,
                               int loop, double ss, const ProfileBand* band) {
  ProfilePoint fit;
  fit.ss = ss;
  // One slot more than n, as parameters are numbered from 1; slot 0 stays 0.
  fit.p.assign(static_cast<std::size_t>(n) + 1, 0.0);
  for (int q = 1; q <= n; ++q) fit.p[q] = p[q];
  fit.end = end_word(end);
  fit.iterations = loop;
  // The lambda runs later, when the record is written: fit is captured by value, so p may be gone
  // by then, while set and band are held as bare pointers.
  return {"profiles", [n, set, fit, band](JsonWriter& w) {
            if (set == nullptr) return w.null();
            write_profiles(w, n, *set, fit, band);
          }};
}

}  // namespace vornak
