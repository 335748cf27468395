// The dialog's estimation run: the fit (engine/fit.h) with the loops on
// the console, then the integration check, the final report, the profiles
// and the record.
#include "driver/estimate.h"

#include <cstring>
#include <optional>

#include "console/ask.h"
#include "core/messages.h"
#include "core/outputs.h"
#include "core/progress.h"
#include "driver/options.h"
#include "driver/profile.h"
#include "engine/fit.h"
#include "report/cycleprint.h"
#include "report/finalout.h"
#include "report/results.h"

namespace vornak {

namespace {

// The dialog's side of a fit: the loops and messages on the console, the
// progress line, and what the menu's "Output results" shows again, kept in
// the state as the loop goes (after a trap it shows what the loop left).
class DialogFit : public FitObserver {
 public:
  explicit DialogFit(State& s) : s_(s) {}
  void pass_begins(const char* what, long long steps) override { job_.emplace(what, steps); }
  void pass_ends() override { job_.reset(); }
  void integrated(double ss) override { s_.ss = ss; }
  void factorised(int rank) override {
    s_.rank = rank;
    s_.have_results = true;
  }
  void started(double ss) override {
    say(msg::kInitialSs, ss);
    s_.loop = 1;
  }
  bool accepted(int n, const double* pold, const double* pcur, double ss, int loop,
                int status) override {
    ThetaVector base(pold, pold + n + 1);
    cycleprint(n, base.data(), pcur, ss, loop, status);
    s_.loop = loop + 1;
    return true;
  }
  void base_moved(int loop) override { say(msg::kFailSmaller, loop); }
  void message(const char* text) override { say_text(text); }
  bool reports_trap() const override { return true; }

 private:
  State& s_;
  std::optional<progress::Job> job_;
};

// After the fit: the check, the report, the profiles (--profile) and the record.
void fit_done(State& s, Input& in, const FitSummary& r) {
  s.run_stopped = false;
  s.ss = r.ss;
  s.loop = r.loop;
  s.rank = r.rank;
  if (!fit_options().profile) {
    fit_ended(s, s, s, r);
    finalout(s, s, in, r.loop, r.rank, s.perm.data(), r.ss, s.pcur.data(), s.cov, s.obs, s.calc, 1);
    return;
  }
  // The record waits for the profiles, which follow the report; a report
  // that does not end still leaves its record, without them.
  const IntegrationCheck check = check_fit(s, s, s, r);
  try {
    finalout(s, s, in, r.loop, r.rank, s.perm.data(), r.ss, s.pcur.data(), s.cov, s.obs, s.calc, 1);
  } catch (...) {
    record_fit(s, s, s, r, check, {profiles_section(s.n, r.p.data(), nullptr, r.end, r.loop, r.ss)});
    throw;
  }
  {
    // A stop signal waits for the profiles to end and their record.
    const outputs::Unit unit;
    const ProfileSet profiles = profile_fit(s, r.loop, r.rank, r.ss, fit_options(),
                                            r.initial_p.data(), r.unbounded.data());
    if (sides_ended(profiles, SideEnd::kNoMemory) > 0) s.profiles_short = true;
    const ProfileBand band = profile_band_of(s, profiles, r.p.data());
    record_fit(s, s, s, r, check,
               {profiles_section(s.n, r.p.data(), &profiles, r.end, r.loop, r.ss, &band)});
  }
  // Stopped by a signal: the dialog goes no further.  A Unit begun now
  // waits until the signal ends the program.
  if (outputs::stop_requested()) {
    const outputs::Unit stopped;
  }
}

}  // namespace

void estimate(State& s, Input& in) {
  // Until the final report, what the run leaves is not a fitted result.
  s.run_stopped = true;
  const SamplingFault unreachable = derive_schedule(s);
  if (unreachable) {
    say(msg::kUnreachablePoint, unreachable.index, unreachable.condition,
        s.obs[0][unreachable.point]);
    return;
  }
  DialogFit observer(s);
  const FitSummary summary = fit(s, s, s, s.pcur.data(), s, observer);
  fit_done(s, in, summary);
}

}  // namespace vornak
