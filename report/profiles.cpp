// The profiles' table on standard error and their key in the record.
#include "report/profiles.h"

#include <cstdarg>
#include <string>

#include "console/ask.h"
#include "core/messages.h"

namespace vornak {

namespace {

// A line of the table: on standard error after what standard output holds,
// and not a warning (it is not logged for the record's warnings).
void line(std::FILE* err, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void line(std::FILE* err, const char* fmt, ...) {
  std::fflush(stdout);
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(err, fmt, ap);
  va_end(ap);
}

std::string side_text(const ProfileSide& side) {
  if (side.crossed) return format("%-g", side.bound);
  return side_word(side.end);
}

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
  write_vector(w, n, pt.p);
  w.key("end");
  w.string(pt.end);
  w.key("iterations");
  w.integer(pt.iterations);
  w.end_object();
}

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
    for (auto it = down.points.rbegin(); it != down.points.rend(); ++it)
      write_point(w, n, *it, "down");
    ProfilePoint at = fit;
    at.v = pp.value;
    write_point(w, n, at, "fit");
    for (const ProfilePoint& pt : up.points) write_point(w, n, pt, "up");
  }
  w.end_array();
  w.end_object();
}

void write_profiles(JsonWriter& w, int n, const ProfileSet& set,
                    const ProfilePoint& fit) {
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
    write_vector(w, n, set.better_p);
    w.end_object();
  } else {
    w.null();
  }
  w.key("parameters");
  w.begin_array();
  for (const ParameterProfile& pp : set.parameters) write_parameter(w, n, pp, fit);
  w.end_array();
  w.end_object();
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

RecordSection profiles_section(int n, const double* p, const ProfileSet* set, FitEnd end,
                               int loop, double ss) {
  ProfilePoint fit;
  fit.ss = ss;
  for (int q = 1; q <= n; ++q) fit.p[q] = p[q];
  fit.end = end_word(end);
  fit.iterations = loop;
  return {"profiles", [n, set, fit](JsonWriter& w) {
            if (set == nullptr) return w.null();
            write_profiles(w, n, *set, fit);
          }};
}

}  // namespace vornak
