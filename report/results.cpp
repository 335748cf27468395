// The results record of an estimation run, and the integration check's
// warning.
#include "report/results.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "console/ask.h"
#include "core/messages.h"
#include "core/outputs.h"
#include "models/guarded.h"
#include "core/progress.h"
#include "engine/error.h"
#include "engine/gram_schmidt.h"
#include "engine/jacobian.h"
#include "engine/quantiles.h"
#include "engine/rkg.h"
#include "engine/sum.h"
#include "report/curves.h"
#include "report/finalout.h"
#include "report/intcheck.h"

namespace vornak {

namespace {

// The results file named on the command line.
// What the record holds besides the state and the check: the curves and
// the warnings of the fit.
struct FitExtras {
  bool curves_made = false;
  std::vector<Curve> curves;
  std::vector<std::string> warnings;
  std::size_t warnings_dropped = 0;
};

// The warnings of the fit whose record is still to come (check_fit).
std::vector<std::string> fit_warnings;
std::size_t fit_warnings_dropped = 0;

struct Sink {
  int fd = -1;
  std::string path;
  ProgramInfo info{};
  bool regular = false;  // false for /dev/null: no lock, no fsync, nothing to undo
  unsigned long long dev = 0, ino = 0;
  int slot = -1;         // in outputs' list of files being written
};
Sink sink;

// Seconds a record waits for the lock before it is given up, and after
// which the wait is named; VORNAK_RESULTS_LOCK_WAIT (a testing aid) sets
// the first.
constexpr int kLockGiveUp = 60;
constexpr int kLockSayWait = 1;

// A buffered writer of the record into the file: write(2) in pieces of the
// buffer, the first failure kept and everything after it dropped.  The
// buffer is allocated once, with the sink, so a record needs no memory.
class FileSink : public ByteSink {
 public:
  FileSink(int fd, char* buffer, std::size_t size) : fd_(fd), buf_(buffer), size_(size) {}
  void put(const char* data, std::size_t n) override {
    while (n > 0 && err_ == 0) {
      if (used_ == size_) flush();
      const std::size_t take = n < size_ - used_ ? n : size_ - used_;
      std::memcpy(buf_ + used_, data, take);
      used_ += take;
      data += take;
      n -= take;
    }
  }
  // Writes what the buffer holds.
  void flush() {
    const char* p = buf_;
    std::size_t left = used_;
    while (left > 0 && err_ == 0) {
      const ssize_t w = ::write(fd_, p, left);
      if (w < 0) {
        if (errno != EINTR) err_ = errno;
        continue;
      }
      if (w == 0) err_ = EIO;
      p += w;
      left -= static_cast<std::size_t>(w);
    }
    used_ = 0;
  }
  int error() const { return err_; }

 private:
  int fd_;
  char* buf_;
  std::size_t size_;
  std::size_t used_ = 0;
  int err_ = 0;
};

constexpr std::size_t kBufferSize = 1 << 16;
char* record_buffer = nullptr;

int env_seconds(const char* name, int fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return fallback;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  if (*end != '\0' || n < 0 || n > 86400) return fallback;
  return static_cast<int>(n);
}

}  // namespace

void unscaled_covariance(const State& s, int rank, const double (*r)[kPSlots], double (*c)[kPSlots]) {
  for (int q = 0; q < kPSlots; ++q)
    for (int k = 0; k < kPSlots; ++k) c[q][k] = NAN;
  double v[kPSlots][kPSlots];
  for (int q = 0; q < kPSlots; ++q)
    for (int k = 0; k < kPSlots; ++k) v[q][k] = r[q][k];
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

void factor_covariance(int rank, const int* perm, const double (*r)[kPSlots], double (*c)[kPSlots]) {
  for (int q = 0; q < kPSlots; ++q)
    for (int k = 0; k < kPSlots; ++k) c[q][k] = NAN;
  double v[kPSlots][kPSlots];
  for (int q = 0; q < kPSlots; ++q)
    for (int k = 0; k < kPSlots; ++k) v[q][k] = r[q][k];
  // v: R^-1 above the diagonal, the diagonal of (R^T R)^-1 on it.
  error(rank, perm, v);
  auto V = [&](int i, int j) -> double {
    if (i == j) {
      const long double rii = r[perm[i]][perm[i]];
      return static_cast<double>(1 / rii);
    }
    return v[perm[i]][perm[j]];
  };
  for (int i = 1; i <= rank; ++i) {
    c[perm[i]][perm[i]] = v[perm[i]][perm[i]];
    for (int k = i + 1; k <= rank; ++k) {
      double acc = 0;
      for (int j = k; j <= rank; ++j) {
        const long double a = acc, vij = V(i, j), vkj = V(k, j);
        acc = a + vij * vkj;
      }
      c[perm[i]][perm[k]] = acc;
      c[perm[k]][perm[i]] = acc;
    }
  }
}

namespace {

// Takes the tables that the copy makes anew out of the state while the copy
// is made, and puts them back when it goes.
class Lent {
 public:
  explicit Lent(State& s) : s_(s) { swap(); }
  ~Lent() { swap(); }
  Lent(const Lent&) = delete;
  Lent& operator=(const Lent&) = delete;
  const Table& obs() const { return obs_; }
  const Table& wt() const { return wt_; }

 private:
  void swap() {
    obs_.swap(s_.obs);
    wt_.swap(s_.wt);
    calc_.swap(s_.calc);
    ybase_.swap(s_.ybase);
    sens_.swap(s_.sens);
    sens_keep_.swap(s_.sens_keep);
    col_calc_.swap(s_.col_calc);
    scratch_calc_.swap(s_.scratch_calc);
  }
  State& s_;
  Table obs_, wt_, calc_, ybase_, sens_, sens_keep_;
  std::vector<Table> col_calc_;
  Table scratch_calc_;
};

}  // namespace

Undamped undamped_covariance(State& s) {
  Undamped u;
  for (int q = 0; q < kPSlots; ++q)
    for (int k = 0; k < kPSlots; ++k) u.c[q][k] = NAN;
  const progress::Job job(msg::kProgressSensitivity, (free_count(s) + 1) * integration_steps(s));
  QuietTrap quiet;
  try {
    Lent lent(s);
    State w(s);
    // Damping Gauss-Newton's tables: no damping rows, no kept copy.
    w.lsm = 1;
    for (int j = 1; j <= w.n; ++j) w.p[j] = w.pcur[j];
    w.calc.assign(kTableRows, Row());
    for (int a = 1; a <= w.m; ++a) w.calc[a].assign(w.nt + 2, 0.0);
    w.ybase.assign(kTableRows, Row());
    for (int i = 1; i <= w.nx; ++i) w.ybase[i].assign(w.nt + 1, 0.0);
    w.sens.assign(kTableRows, Row());
    for (int q = 0; q <= w.n; ++q) w.sens[q].assign(w.tn + 1, 0.0);
    w.sens_keep.assign(kTableRows, Row());
    rkg(w, w.calc, w.stepat);
    sum(w, lent.obs(), w.sens, w.calc, lent.wt());
    jacobian(w, w.stepat, w.calc, w.ybase, w.pcur, w.sens, w.sens_keep, lent.wt());
    double dp[kPSlots] = {}, r[kPSlots][kPSlots] = {};
    u.rank = gram_schmidt(w, w.tn, w.sens, dp, r, u.perm);
    factor_covariance(u.rank, u.perm, r, u.c);
    u.made = true;
    if (u.rank < free_count(s)) u.note = msg::kUndampedRankDeficient;
  } catch (const MathError&) {
    u.note = msg::kUndampedTrap;
  } catch (const std::bad_alloc&) {
    u.note = msg::kUndampedMemory;
  }
  return u;
}

namespace {

void matrix(JsonWriter& w, int n, const double (*a)[kPSlots]) {
  w.begin_array();
  for (int q = 1; q <= n; ++q) {
    w.begin_array();
    for (int k = 1; k <= n; ++k) w.number(a[q][k]);
    w.end_array();
  }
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

// Inside the write of a record, VORNAK_TEST_RECORD_PAUSE=SECONDS (a testing
// aid) puts what is written so far into the file and waits, so that a test
// can send a signal in the middle of a record.
void test_pause(FileSink& out) {
  static const int pause = env_seconds("VORNAK_TEST_RECORD_PAUSE", 0);
  if (pause <= 0) return;
  out.flush();
  ::sleep(static_cast<unsigned>(pause));
}

// The state every few steps of every condition, and after its last step.
void write_curves(JsonWriter& w, const State& s, const std::vector<Curve>& curves) {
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
    w.begin_array();
    for (int a = 1; a <= s.m; ++a) {
      w.begin_array();
      for (double v : c.x[a]) w.number(v);
      w.end_array();
    }
    w.end_array();
    w.end_object();
  }
  w.end_array();
}

void write_record(JsonWriter& w, FileSink& out, const State& s, const FitStart& start,
                  FitEnd end, int loop, int rank, double ss, const double (*r)[kPSlots],
                  double lambda, const IntegrationCheck& check, const FitExtras& more,
                  const Undamped* undamped,
                  const std::vector<RecordSection>& extra) {
  const int n = s.n;
  w.begin_object();
  w.key("program");
  w.string(sink.info.program);
  w.key("version");
  w.string(sink.info.version);
  w.key("model");
  w.string(sink.info.model);
  w.key("data_file");
  w.string(s.sbnm);
  w.key("weight_type");
  w.string(weight_word(s.wg1));
  w.key("method");
  w.string(s.lsm == 2 ? "marquardt" : "damping gauss-newton");
  w.key("settings");
  w.begin_object();
  w.key("conv_ss");
  w.number(s.conv_ss);
  w.key("conv_p");
  w.number(s.conv_p);
  w.key("damping");
  if (s.lsm == 2) {
    w.null();
  } else {
    w.number(start.damp);
  }
  w.key("max_loop");
  w.integer(s.maxloop);
  w.end_object();
  w.key("initial_p");
  w.begin_array();
  for (int q = 1; q <= n; ++q) w.number(start.initial_p[q]);
  w.end_array();
  w.key("end");
  w.string(end_word(end));
  w.key("iterations");
  w.integer(loop);
  w.key("ss");
  w.number(ss);
  w.key("tn");
  w.integer(s.tn);
  w.key("n");
  w.integer(n);
  w.key("rank");
  w.integer(rank);
  w.key("aic");
  w.number(report_aic(s, ss, rank, false));

  bool determined[kPSlots] = {};
  for (int i = 1; i <= rank; ++i) determined[s.perm[i]] = true;
  // The covariance: that of the report's factor when the run converged (no
  // damping rows), else that of the undamped factorisation at pcur.  A
  // parameter has statistics when both the report's factorisation and this
  // one took it.
  double c[kPSlots][kPSlots];
  bool taken[kPSlots] = {};
  if (undamped == nullptr) {
    unscaled_covariance(s, rank, r, c);
    for (int q = 1; q <= n; ++q) taken[q] = determined[q];
  } else {
    std::memcpy(c, undamped->c, sizeof c);
    if (undamped->made)
      for (int i = 1; i <= undamped->rank; ++i) taken[undamped->perm[i]] = determined[undamped->perm[i]];
  }
  for (int q = 1; q <= n; ++q) {
    if (taken[q]) continue;
    for (int k = 0; k <= n; ++k) c[q][k] = c[k][q] = NAN;
  }
  const int dof = s.tn - free_count(s);
  const long double t = t_quantile_975(dof);
  w.key("parameters");
  w.begin_array();
  for (int q = 1; q <= n; ++q) {
    w.begin_object();
    w.key("name");
    w.string("p[" + std::to_string(q) + "]");
    w.key("value");
    w.number(s.pcur[q]);
    w.key("sd");
    if (determined[q]) {
      w.number(report_sd(s, s.cov, q, ss, false));
    } else {
      w.null();
    }
    // sqrt(C(q,q) ss / (tn - n)) of the record's covariance, as report_sd
    // forms it.
    double sd_undamped = NAN;
    if (taken[q]) {
      const long double v = c[q][q], sv = ss, free = dof;
      sd_undamped = std::sqrt(static_cast<double>(v * sv / free));
    }
    w.key("sd_undamped");
    if (taken[q]) {
      w.number(sd_undamped);
    } else {
      w.null();
    }
    w.key("ci95");
    const long double value = s.pcur[q], dev = sd_undamped;
    const double low = value - t * dev, high = value + t * dev;
    if (taken[q] && std::isfinite(low) && std::isfinite(high)) {
      w.begin_array();
      w.number(low);
      w.number(high);
      w.end_array();
    } else {
      w.null();
    }
    w.key("determined");
    w.boolean(determined[q]);
    w.key("fixed");
    w.boolean(s.fixed[q]);
    w.end_object();
  }
  w.end_array();
  test_pause(out);

  double corr[kPSlots][kPSlots];
  for (int q = 1; q <= n; ++q) {
    for (int k = 1; k <= n; ++k) {
      const long double cqk = c[q][k], cqq = c[q][q], ckk = c[k][k];
      const double scale = std::sqrt(static_cast<double>(cqq * ckk));
      if (!taken[q] || !taken[k] || !(scale > 0) || !std::isfinite(scale)) {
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
  w.key("correlation");
  matrix(w, n, corr);
  w.key("covariance");
  matrix(w, n, c);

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
    for (int a = 1; a <= s.m; ++a) {
      if (check.base_made) {
        w.number(check.initial_x[k][a]);
      } else {
        w.null();
      }
    }
    w.end_array();
    w.key("c");
    w.begin_array();
    for (int i = 1; i <= s.ncp; ++i) w.number(s.zc[k][i]);
    w.end_array();
    w.end_object();
  }
  w.end_array();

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

  w.key("integration_check");
  w.begin_object();
  w.key("made");
  w.boolean(check.made);
  w.key("max_change");
  if (check.made) {
    w.number(check.max_change);
  } else {
    w.null();
  }
  w.key("relative");
  if (check.made) {
    w.number(check.relative);
  } else {
    w.null();
  }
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
  w.end_object();

  w.key("curves");
  if (more.curves_made) {
    write_curves(w, s, more.curves);
  } else {
    w.null();
  }
  w.key("warnings");
  w.begin_array();
  for (const std::string& text : more.warnings) w.string(text);
  if (more.warnings_dropped > 0)
    w.string(format(msg::kWarningsNotKept, more.warnings_dropped));
  w.end_array();
  w.key("damping_lambda");
  w.number(lambda);  // NaN, no damping rows: null
  w.key("covariance_note");
  if (undamped != nullptr && undamped->note != nullptr) {
    w.string(undamped->note);
  } else {
    w.null();
  }

  // Further keys go here, after all of the above.
  for (const RecordSection& section : extra) {
    w.key(section.key);
    section.write(w);
  }
  w.end_object();
}

// Takes the whole-file lock, waiting up to the limit; true when taken (or
// when the file system has no locks, so there is nothing to wait for).
bool lock_results(int fd) {
  static const int give_up = env_seconds("VORNAK_RESULTS_LOCK_WAIT", kLockGiveUp);
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  const auto start = std::chrono::steady_clock::now();
  bool said = false;
  for (;;) {
    if (fcntl(fd, F_SETLK, &fl) == 0) return true;
    if (errno != EACCES && errno != EAGAIN && errno != EINTR) return true;
    const auto waited = std::chrono::steady_clock::now() - start;
    if (waited >= std::chrono::seconds(give_up)) return false;
    if (!said && waited >= std::chrono::seconds(kLockSayWait)) {
      warn(msg::kResultsLockWait, sink.path.c_str());
      said = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void unlock_results(int fd) {
  struct flock fl = {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fcntl(fd, F_SETLK, &fl);
}

// The number of line breaks in the first `size` bytes of the file, or -1.
long long count_lines(int fd, off_t size) {
  char buf[1 << 14];
  long long lines = 0;
  for (off_t at = 0; at < size;) {
    const ssize_t got = ::pread(fd, buf, sizeof buf, at);
    if (got <= 0) return -1;
    for (ssize_t i = 0; i < got && at + i < size; ++i) lines += buf[i] == '\n';
    at += got;
  }
  return lines;
}

// Appends one record: locked, whole or not at all, on disk when it returns.
void append_record(const std::function<void(JsonWriter&, FileSink&)>& record) {
  if (record_buffer == nullptr) {
    warn(msg::kResultsNoMemory, sink.path.c_str());
    outputs::note_failed(sink.path);
    return;
  }
  FileSink out(sink.fd, record_buffer, kBufferSize);
  JsonWriter w(out);
  if (!sink.regular) {  // /dev/null
    record(w, out);
    out.put("\n", 1);
    out.flush();
    return;
  }
  if (!lock_results(sink.fd)) {
    warn(msg::kResultsLockGaveUp, sink.path.c_str(),
         env_seconds("VORNAK_RESULTS_LOCK_WAIT", kLockGiveUp));
    outputs::note_failed(sink.path);
    return;
  }
  struct stat st;
  const off_t before = fstat(sink.fd, &st) == 0 ? st.st_size : -1;
  int err = 0;
  bool no_memory = false;
  {
    const outputs::Unit unit;  // the stop signals wait for the record
    const progress::Activity activity(msg::kActivityRecord);
    if (before > 0) {
      char last = '\n';
      if (::pread(sink.fd, &last, 1, before - 1) == 1 && last != '\n') {
        warn(msg::kResultsBrokenLine, count_lines(sink.fd, before) + 1, sink.path.c_str());
        out.put("\n", 1);
      }
    }
    try {
      record(w, out);
      out.put("\n", 1);
      out.flush();
      err = out.error();
      if (err == 0 && fsync(sink.fd) != 0 && errno != EINVAL) err = errno;
    } catch (const std::bad_alloc&) {
      no_memory = true;
    }
    if ((err != 0 || no_memory) && before >= 0) {
      // Undone: the file as it was before the record.
      while (ftruncate(sink.fd, before) != 0 && errno == EINTR) {
      }
    }
    if (err == 0 && !no_memory) outputs::count(sink.slot, 1);
  }
  unlock_results(sink.fd);
  if (no_memory) {
    warn(msg::kResultsNoMemory, sink.path.c_str());
    outputs::note_failed(sink.path);
  } else if (err != 0) {
    warn(msg::kResultsWriteFailed, sink.path.c_str(), std::strerror(err));
    outputs::note_failed(sink.path);
  }
}

}  // namespace

namespace {

// What the results file must not be: a FIFO, a terminal, another device.
const char* wrong_kind(const struct stat& st) {
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return nullptr;
  if (S_ISCHR(st.st_mode)) {
    struct stat null;
    if (stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) && null.st_rdev == st.st_rdev)
      return nullptr;
  }
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (S_ISCHR(st.st_mode)) return "a terminal or another device";
  return "a device";
}

}  // namespace

bool open_results(const std::string& path, const ProgramInfo& info) {
  struct stat st;
  const char* kind = nullptr;
  if (stat(path.c_str(), &st) == 0) kind = wrong_kind(st);
  int fd = -1;
  if (kind == nullptr) {
    // Non-blocking, so that a FIFO made meanwhile cannot hold the open.
    // Read as well, for the check of its last line; a file that may only
    // be written is appended to without it.
    const int flags = O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    fd = ::open(path.c_str(), O_RDWR | flags, 0666);
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_WRONLY | flags, 0666);
    if (fd < 0) {
      if (errno == ENXIO) {
        kind = "a FIFO";
      } else {
        std::fprintf(stderr, msg::kResultsOpenFailed, info.program, path.c_str(),
                     std::strerror(errno));
        return false;
      }
    } else if (fstat(fd, &st) != 0 || (kind = wrong_kind(st)) != nullptr) {
      if (kind == nullptr) kind = "a file that cannot be examined";
    }
  }
  if (kind != nullptr) {
    if (fd >= 0) ::close(fd);
    std::fprintf(stderr, msg::kResultsKind, info.program, path.c_str(), kind);
    return false;
  }
  const bool regular = S_ISREG(st.st_mode);
  struct stat in;
  if (regular && fstat(STDIN_FILENO, &in) == 0 && S_ISREG(in.st_mode) && in.st_dev == st.st_dev &&
      in.st_ino == st.st_ino) {
    ::close(fd);
    std::fprintf(stderr, msg::kResultsIsStdin, info.program, path.c_str());
    return false;
  }
  // A file that holds something else (the observed data, say) is not
  // appended to: its first byte would open a JSON object.
  char first = '{';
  if (regular && st.st_size > 0 && ::pread(fd, &first, 1, 0) == 1 && first != '{') {
    ::close(fd);
    std::fprintf(stderr, msg::kResultsNotRecords, info.program, path.c_str());
    return false;
  }
  fcntl(fd, F_SETFL, O_APPEND);  // blocking again
  if (record_buffer == nullptr) record_buffer = new (std::nothrow) char[kBufferSize];
  if (sink.fd >= 0) ::close(sink.fd);
  outputs::unwatch(sink.slot);
  sink.fd = fd;
  sink.path = path;
  sink.info = info;
  sink.regular = regular;
  sink.dev = static_cast<unsigned long long>(st.st_dev);
  sink.ino = static_cast<unsigned long long>(st.st_ino);
  sink.slot = outputs::watch(nullptr, path, outputs::Kind::kResults);
  return true;
}

bool names_results_file(const std::string& name, std::string* path) {
  struct stat st;
  if (sink.fd < 0 || !sink.regular || stat(name.c_str(), &st) != 0) return false;
  if (static_cast<unsigned long long>(st.st_dev) != sink.dev ||
      static_cast<unsigned long long>(st.st_ino) != sink.ino)
    return false;
  if (path != nullptr) *path = sink.path;
  return true;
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
               const double (*r)[kPSlots], double lambda, const std::vector<RecordSection>& extra) {
  const IntegrationCheck check = check_fit(s, ss);
  record_fit(s, start, end, loop, rank, ss, r, lambda, check, extra);
}

IntegrationCheck check_fit(State& s, double ss) {
  IntegrationCheck check = check_integration(s, ss);
  if (check.made && !check.fine_enough) {
    warn(msg::kCoarseInterval, check.max_change, check.relative, check.condition);
  }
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

void record_fit(State& s, const FitStart& start, FitEnd end, int loop, int rank, double ss,
                const double (*r)[kPSlots], double lambda, const IntegrationCheck& check,
                const std::vector<RecordSection>& extra) {
  FitExtras more;
  more.warnings = std::move(fit_warnings);
  more.warnings_dropped = fit_warnings_dropped;
  fit_warnings.clear();
  fit_warnings_dropped = 0;
  if (sink.fd < 0) return;
  // Only the record needs it; it is computed before the lock is taken.
  std::unique_ptr<Undamped> undamped;
  if (end != FitEnd::kConverged) {
    try {
      undamped = std::make_unique<Undamped>(undamped_covariance(s));
    } catch (const std::bad_alloc&) {
      warn(msg::kResultsNoMemory, sink.path.c_str());
      outputs::note_failed(sink.path);
      return;
    }
  }
  more.curves_made = model_curves(s, s.pcur, more.curves);
  append_record([&](JsonWriter& w, FileSink& out) {
    write_record(w, out, s, start, end, loop, rank, ss, r, lambda, check, more, undamped.get(),
                 extra);
  });
}

}  // namespace vornak
