// Reading the observed-data file, its echo, and the weight table.
#include "driver/datafile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "console/ask.h"
#include "console/input.h"
#include "core/messages.h"

namespace vornak {

namespace {

// The counts and tables of one file, committed to the state only when the
// whole file has been read.
struct DataFile {
  int nx = 0, nc = 0, ncp = 0, nt = 0;
  int obx[21] = {};
  int pnt[11] = {};
  double zc[11][11] = {};
  Table obs = Table(21);
  Table wt = Table(21);
};

class Reader {
 public:
  explicit Reader(const std::string& text) : in_(text) {}
  bool integer(int& v) { return check(in_.integer(v)); }
  bool real(double& v) { return check(in_.real(v)); }
  const std::string& problem() const { return problem_; }
  std::size_t items_left() const { return in_.items_left(); }

 private:
  bool check(Read r) {
    if (r == Read::kOk) return true;
    problem_ = r == Read::kEnd ? "the file ends early"
                               : "it holds a non-number: " + in_.discard_word();
    return false;
  }
  Input in_;
  std::string problem_;
};

std::string parse(DataFile& f, int wg1, int m, int n, const std::string& text) {
  Reader r(text);
  if (!r.integer(f.nx) || !r.integer(f.nc) || !r.integer(f.ncp)) return r.problem();
  if (f.nx < 1 || f.nx > 20)
    return format("the number of observed columns %d is outside 1..20", f.nx);
  if (f.nc < 1 || f.nc > 10) return format("the number of conditions %d is outside 1..10", f.nc);
  if (f.ncp < 0 || f.ncp > 10)
    return format("the number of condition parameters %d is outside 0..10", f.ncp);
  for (int i = 1; i <= f.nx; ++i) {
    if (!r.integer(f.obx[i])) return r.problem();
    if (f.obx[i] < 1 || f.obx[i] > m)
      return format("observed column %d names x[%d], outside 1..%d", i, f.obx[i], m);
  }
  if (!r.integer(f.nt)) return r.problem();
  if (f.nt < 1) return format("the number of data points %d is below 1", f.nt);
  // Every data point needs a time and nx values (and nx divisors for user
  // weights): a count the rest of the file cannot hold is rejected before
  // any table is sized by it.
  const std::size_t per_point = 1 + static_cast<std::size_t>(f.nx) * (wg1 == 3 ? 2 : 1);
  if (static_cast<std::size_t>(f.nt) > r.items_left() / per_point)
    return format("the number of data points %d is more than the file holds", f.nt);
  if (static_cast<long long>(f.nt) * f.nx + n + 1 > INT32_MAX)
    return format("the number of data points %d is too large", f.nt);
  for (int i = 0; i <= f.nx; ++i) {
    f.obs[i].assign(f.nt + 1, 0.0);
    f.wt[i].assign(f.nt + 1, 0.0);
  }
  int point = 1;
  long long total = 0;
  for (int k = 1; k <= f.nc; ++k) {
    for (int j = 1; j <= f.ncp; ++j)
      if (!r.real(f.zc[k][j])) return r.problem();
    if (!r.integer(f.pnt[k])) return r.problem();
    if (f.pnt[k] < 0 || f.pnt[k] > f.nt - (point - 1))
      return format("condition %d has %d data points; the total is %d", k, f.pnt[k], f.nt);
    total += f.pnt[k];
    for (int l = 0; l < f.pnt[k]; ++l, ++point) {
      if (!r.real(f.obs[0][point])) return r.problem();
      for (int i = 1; i <= f.nx; ++i) {
        if (!r.real(f.obs[i][point])) return r.problem();
        if (wg1 == 3) {
          if (!r.real(f.wt[i][point])) return r.problem();
          if (f.wt[i][point] == 0)
            return format("the divisor of observed column %d at data point %d is 0", i, point);
        }
      }
    }
  }
  if (total != f.nt)
    return format("the conditions hold %lld data points, not %d", total, f.nt);
  return "";
}

}  // namespace

std::string parse_data(State& s, const std::string& text) {
  DataFile f;
  std::string problem = parse(f, s.wg1, s.m, s.n, text);
  if (!problem.empty()) return problem;
  s.nx = f.nx;
  s.nc = f.nc;
  s.ncp = f.ncp;
  s.nt = f.nt;
  for (int i = 1; i <= 20; ++i) s.obx[i] = f.obx[i];
  for (int k = 1; k <= 10; ++k) {
    s.pnt[k] = f.pnt[k];
    for (int j = 1; j <= 10; ++j) s.zc[k][j] = f.zc[k][j];
  }
  s.obs.swap(f.obs);
  s.wt.swap(f.wt);
  return "";
}

std::string read_data_file(State& s, const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\");
  const std::string dir = cut == std::string::npos ? "" : path.substr(0, cut + 1);
  const std::string file = cut == std::string::npos ? path : path.substr(cut + 1);
  // The directory counts only when it can be entered; the file is then
  // opened inside it, otherwise by its bare name here.
  const bool enter = !dir.empty() && access(dir.c_str(), X_OK) == 0;
  const std::string name = enter ? dir + file : file;
  // The file is read whole before it is parsed: a device or a pipe (which
  // may never end) is refused instead of being read without bound.
  struct stat st;
  if (stat(name.c_str(), &st) != 0) return "it cannot be opened";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  std::ifstream in(name, std::ios::binary);
  if (!in) return "it cannot be opened";
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return "it cannot be read";
  std::string problem = parse_data(s, text.str());
  if (!problem.empty()) return problem;
  if (enter && chdir(dir.c_str()) != 0) {
    // The directory was reachable a moment ago; the file has been read, so
    // later files are simply created here instead.
  }
  return "";
}

void echo_data(const State& s) {
  say(msg::kEchoConditions, s.nc);
  say(msg::kEchoConditionParams, s.ncp);
  if (s.ncp != 0) {
    for (int k = 1; k <= s.nc; ++k) {
      say(msg::kConditionHeader, k);
      for (int j = 1; j <= s.ncp; ++j) say(msg::kEchoConditionParam, j, s.zc[k][j]);
      say("\n");
    }
  }
  say_text(msg::kEchoObserved);
  for (int i = 1; i <= s.nx; ++i) say("%d,", s.obx[i]);
  say("\n");
  for (int k = 1; k <= s.nc; ++k) say(msg::kEchoPoints, k, s.pnt[k]);
}

void fill_weights(State& s) {
  if (s.wg1 == 1) {
    for (int i = 1; i <= s.nx; ++i)
      for (int K = 1; K <= s.nt; ++K) s.wt[i][K] = 1;
  } else if (s.wg1 == 2) {
    double ymin = 1.0;  // smallest non-zero |y|, but never above 1
    for (int i = 1; i <= s.nx; ++i)
      for (int K = 1; K <= s.nt; ++K) {
        const double y = s.obs[i][K];
        if (y != 0 && std::fabs(y) <= ymin) ymin = std::fabs(y);
      }
    for (int i = 1; i <= s.nx; ++i)
      for (int K = 1; K <= s.nt; ++K) {
        const long double y = s.obs[i][K];
        s.wt[i][K] = y != 0 ? std::fabs(1 / y) : 1 / static_cast<long double>(ymin);
      }
  } else if (s.wg1 == 3) {
    for (int i = 1; i <= s.nx; ++i)
      for (int K = 1; K <= s.nt; ++K) {
        const long double w = s.wt[i][K];
        s.wt[i][K] = std::fabs(1 / w);
      }
  }
}

}  // namespace vornak
