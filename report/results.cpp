// The results record of an estimation run, and the integration check's
// warning.
#include "report/results.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/math/distributions/students_t.hpp>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "console/ask.h"
#include "core/messages.h"
#include "engine/error.h"
#include "report/finalout.h"
#include "report/intcheck.h"

namespace vornak {

namespace {

using Json = nlohmann::ordered_json;

// The results file named on the command line.
struct Sink {
  int fd = -1;
  std::string path;
  ProgramInfo info{};
};
Sink sink;

// A number that is not finite is written as null.
Json number(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

// The 97.5 % quantile of Student's t with dof degrees of freedom, for the
// two-sided 95 % interval; NaN instead of an exception where the library
// cannot give one.
double t_quantile(int dof) {
  namespace bm = boost::math;
  using Quiet = bm::policies::policy<bm::policies::domain_error<bm::policies::ignore_error>,
                                     bm::policies::overflow_error<bm::policies::ignore_error>,
                                     bm::policies::evaluation_error<bm::policies::ignore_error>>;
  if (dof <= 0) return NAN;
  return bm::quantile(bm::students_t_distribution<double, Quiet>(dof), 0.975);
}

}  // namespace

void unscaled_covariance(const State& s, int rank, const double (*r)[21], double (*c)[21]) {
  for (int q = 0; q <= 20; ++q)
    for (int k = 0; k <= 20; ++k) c[q][k] = NAN;
  double v[21][21];
  for (int q = 0; q <= 20; ++q)
    for (int k = 0; k <= 20; ++k) v[q][k] = r[q][k];
  error(rank, s.perm, v);
  auto V = [&](int i, int j) -> double {
    if (i == j) {
      const long double rii = r[s.perm[i]][s.perm[i]];
      return static_cast<double>(1 / rii);
    }
    return v[s.perm[i]][s.perm[j]];
  };
  for (int i = 1; i <= rank; ++i) {
    c[s.perm[i]][s.perm[i]] = s.cov[s.perm[i]][s.perm[i]];
    for (int k = i + 1; k <= rank; ++k) {
      double acc = 0;
      for (int j = k; j <= rank; ++j) {
        const long double a = acc, vij = V(i, j), vkj = V(k, j);
        acc = a + vij * vkj;
      }
      c[s.perm[i]][s.perm[k]] = acc;
      c[s.perm[k]][s.perm[i]] = acc;
    }
  }
}

namespace {

Json matrix(int n, const double (*a)[21]) {
  Json rows = Json::array();
  for (int q = 1; q <= n; ++q) {
    Json row = Json::array();
    for (int k = 1; k <= n; ++k) row.push_back(number(a[q][k]));
    rows.push_back(row);
  }
  return rows;
}

const char* weight_word(int wg1) {
  switch (wg1) {
    case 1: return "none";
    case 2: return "1/y";
    case 3: return "user";
    default: return "";
  }
}

Json record(const State& s, const FitStart& start, FitEnd end, int loop, int rank, double ss,
            const double (*r)[21], const IntegrationCheck& check) {
  const int n = s.n;
  Json j;
  j["program"] = sink.info.program;
  j["version"] = sink.info.version;
  j["model"] = sink.info.model;
  j["data_file"] = s.sbnm;
  j["weight_type"] = weight_word(s.wg1);
  j["method"] = s.lsm == 2 ? "marquardt" : "damping gauss-newton";
  Json settings;
  settings["conv_ss"] = number(s.conv_ss);
  settings["conv_p"] = number(s.conv_p);
  settings["damping"] = s.lsm == 2 ? Json(nullptr) : number(start.damp);
  settings["max_loop"] = s.maxloop;
  j["settings"] = settings;
  Json initial = Json::array();
  for (int q = 1; q <= n; ++q) initial.push_back(number(start.initial_p[q]));
  j["initial_p"] = initial;
  j["end"] = end_word(end);
  j["iterations"] = loop;
  j["ss"] = number(ss);
  j["tn"] = s.tn;
  j["n"] = n;
  j["rank"] = rank;
  j["aic"] = number(report_aic(s, ss, rank, false));

  bool determined[21] = {};
  for (int i = 1; i <= rank; ++i) determined[s.perm[i]] = true;
  const int dof = s.tn - free_count(s);
  const long double t = t_quantile(dof);
  Json parameters = Json::array();
  for (int q = 1; q <= n; ++q) {
    Json p;
    p["name"] = "p[" + std::to_string(q) + "]";
    p["value"] = number(s.pcur[q]);
    if (determined[q]) {
      const double sd = report_sd(s, s.cov, q, ss, false);
      p["sd"] = number(sd);
      const long double value = s.pcur[q], dev = sd;
      const double low = value - t * dev, high = value + t * dev;
      if (std::isfinite(low) && std::isfinite(high)) {
        p["ci95"] = Json::array({low, high});
      } else {
        p["ci95"] = nullptr;
      }
    } else {
      p["sd"] = nullptr;
      p["ci95"] = nullptr;
    }
    p["determined"] = determined[q];
    p["fixed"] = s.fixed[q];
    parameters.push_back(p);
  }
  j["parameters"] = parameters;

  double c[21][21], corr[21][21];
  unscaled_covariance(s, rank, r, c);
  for (int q = 1; q <= n; ++q) {
    for (int k = 1; k <= n; ++k) {
      const long double cqk = c[q][k], cqq = c[q][q], ckk = c[k][k];
      const double scale = std::sqrt(static_cast<double>(cqq * ckk));
      if (!determined[q] || !determined[k] || !(scale > 0) || !std::isfinite(scale)) {
        corr[q][k] = NAN;
      } else if (q == k) {
        corr[q][k] = 1;
      } else {
        // |C(q,k)| <= sqrt(C(q,q) C(k,k)) holds exactly; rounding may step
        // over by an ulp.
        const double x = cqk / scale;
        corr[q][k] = x > 1 ? 1 : x < -1 ? -1 : x;
      }
    }
  }
  j["correlation"] = matrix(n, corr);
  j["covariance"] = matrix(n, c);

  Json conditions = Json::array();
  for (int k = 1; k <= s.nc; ++k) {
    Json cond;
    cond["t0"] = number(s.t0[k]);
    cond["tf"] = number(s.tf[k]);
    cond["dt"] = number(s.dt[k]);
    cond["steps"] = s.nn[k];
    Json x = Json::array();
    for (int a = 1; a <= s.m; ++a)
      x.push_back(check.base_made ? number(check.initial_x[k][a]) : Json(nullptr));
    cond["initial_x"] = x;
    Json cp = Json::array();
    for (int i = 1; i <= s.ncp; ++i) cp.push_back(number(s.zc[k][i]));
    cond["c"] = cp;
    conditions.push_back(cond);
  }
  j["conditions"] = conditions;

  Json residuals = Json::array();
  int K = 1;
  for (int k = 1; k <= s.nc; ++k) {
    for (int l = 0; l < s.pnt[k]; ++l, ++K) {
      const double t_model = sampled_time(s, k, K);
      for (int i = 1; i <= s.nx; ++i) {
        Json e;
        e["condition"] = k;
        e["t"] = number(s.obs[0][K]);
        e["t_model"] = number(t_model);
        e["x"] = s.obx[i];
        e["observed"] = number(s.obs[i][K]);
        e["calculated"] =
            check.base_made ? number(check.calc[s.obx[i]][K]) : Json(nullptr);
        e["weight"] = number(s.wt[i][K]);
        e["residual"] =
            check.base_made ? number(check.residual[(i - 1) * s.nt + K]) : Json(nullptr);
        residuals.push_back(e);
      }
    }
  }
  j["residuals"] = residuals;

  Json ic;
  ic["made"] = check.made;
  ic["max_change"] = check.made ? number(check.max_change) : Json(nullptr);
  ic["relative"] = check.made ? number(check.relative) : Json(nullptr);
  ic["fine_enough"] = check.made ? Json(check.fine_enough) : Json(nullptr);
  ic["condition"] = check.made ? Json(check.condition) : Json(nullptr);
  j["integration_check"] = ic;
  return j;
}

// Appends one line with one write where the system allows, and again for
// what a short write left.
bool append(int fd, const std::string& line) {
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t w = ::write(fd, p, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    left -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

std::string open_results(const std::string& path, const ProgramInfo& info) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return std::strerror(errno);
  if (sink.fd >= 0) ::close(sink.fd);
  sink.fd = fd;
  sink.path = path;
  sink.info = info;
  return "";
}

FitStart fit_start(const State& s) {
  FitStart start;
  for (int q = 1; q <= s.n; ++q) start.initial_p[q] = s.pcur[q];
  start.damp = s.damp;
  return start;
}

const char* end_word(FitEnd end) {
  switch (end) {
    case FitEnd::kConverged: return "converged";
    case FitEnd::kNoSmallerSs: return "no_smaller_ss";
    case FitEnd::kLambdaLimit: return "lambda_limit";
    case FitEnd::kLambdaNoGrowth: return "lambda_no_growth";
    case FitEnd::kLoopMaximum: return "loop_maximum";
  }
  return "";
}

void fit_ended(State& s, const FitStart& start, FitEnd end, int loop, int rank, double ss,
               const double (*r)[21]) {
  const IntegrationCheck check = check_integration(s, ss);
  if (check.made && !check.fine_enough) {
    warn(msg::kCoarseInterval, check.max_change, check.relative, check.condition);
  }
  if (sink.fd < 0) return;
  std::string line = record(s, start, end, loop, rank, ss, r, check)
                         .dump(-1, ' ', false, Json::error_handler_t::replace);
  line += '\n';
  if (!append(sink.fd, line)) {
    warn(msg::kResultsWriteFailed, sink.path.c_str(), std::strerror(errno));
  }
}

}  // namespace vornak
