// The profiles of the dialog's fit (--profile): which parameters, the
// progress line, the walks (engine/profile.h), the table (report/profiles.h)
// and the warnings they leave for the record.
#include "driver/profile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "console/ask.h"
#include "core/messages.h"
#include "core/outputs.h"
#include "core/progress.h"
#include "engine/rkg.h"
#include "report/profiles.h"
#include "report/results.h"
#include "report/results_file.h"

namespace vornak {

namespace {

// VORNAK_TEST_PROFILE_PAUSE=WHERE:FILE, a testing aid: at the walks' first
// check of that kind (refit: inside a refit, after a pass; crossing:
// before a crossing search's refit) the chain creates FILE and waits there
// for a stop signal (a minute at most), so that a test can send one at that
// point.
void test_pause(StopCheck at) {
  static const char* const asked = std::getenv("VORNAK_TEST_PROFILE_PAUSE");
  static std::atomic<bool> paused{false};
  if (asked == nullptr || paused.load(std::memory_order_relaxed)) return;
  const char* where = at == StopCheck::kRefit      ? "refit:"
                      : at == StopCheck::kCrossing ? "crossing:"
                                                   : "point:";
  const std::size_t length = std::strlen(where);
  if (std::strncmp(asked, where, length) != 0 || paused.exchange(true)) return;
  const int fd = ::open(asked + length, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) ::close(fd);
  for (int i = 0; i < 6000 && !outputs::stop_requested(); ++i) ::usleep(10000);
}

// The walks' stop: a stop signal has come.
bool stop_walks(StopCheck at) {
  test_pause(at);
  return outputs::stop_requested();
}

// The test aid VORNAK_TEST_FAIL_REFIT=K:SIDE:POINT (SIDE down or up): the
// refit of that walk point of p[K] ends without converging; with
// K:SIDE:crossing:I, refit I of that side's crossing search.
void test_failure(ProfileSet& set) {
  const char* text = std::getenv("VORNAK_TEST_FAIL_REFIT");
  if (text == nullptr) return;
  int k = 0, point = 0;
  char side[8] = {};
  set.fail_crossing = std::sscanf(text, "%d:%7[a-z]:crossing:%d", &k, side, &point) == 3;
  if (!set.fail_crossing && std::sscanf(text, "%d:%7[a-z]:%d", &k, side, &point) != 3) return;
  set.fail_k = k;
  set.fail_side = std::string(side) == "up" ? 1 : 0;
  set.fail_point = point;
}

}  // namespace

ProfileSet profile_fit(const State& s, int loop, int rank, double ss, const FitOptions& opt,
                       const double* start, const int* unbounded) {
  (void)loop;
  ThetaFlags asked;
  for (int k = 1; k <= s.n; ++k) asked[k] = opt.profile_every ? !s.fixed[k] : opt.profile_of[k];
  const ProfileFit fit{s.pcur.data(), s.cov, s.perm.data(), rank, ss, start, unbounded};
  ProfileSet set = plan_profiles(s, s, fit, asked);
  test_failure(set);
  const int count = profile_chains(set);
  // The progress line names the parameters and counts the steps of about
  // two dozen refits of a few loops per side.
  static char what[192];
  {
    std::string names;
    for (const ParameterProfile& pp : set.parameters)
      if (pp.verdict != Verdict::kNotProfiled) names += format(" p[%d]", pp.k);
    std::snprintf(what, sizeof what, count > 2 ? msg::kProgressProfiles : msg::kProgressProfile,
                  names.c_str());
  }
  const long long per_refit = (4LL * (free_count(s, s) + 1) + 1) * integration_steps(s);
  {
    const progress::Job job(what, count * kExpectedRefits * per_refit);
    walk_profiles(s, s, s, s.pcur.data(), &stop_walks, set);
  }  // the line is erased before the table

  judge_profiles(s, set);
  print_profile_table(stderr, s.n, set);
  const int short_of_memory = sides_ended(set, SideEnd::kNoMemory);
  if (short_of_memory > 0) warn(msg::kProfileNoMemory, short_of_memory, count);
  // The table is the profiles' own, in the record under "profiles": not
  // among the warnings.  What else the profiles warned about (a better
  // optimum) is among this fit's.
  add_fit_warnings(take_warnings());
  return set;
}

ProfileBand profile_band_of(State& s, const ProfileSet& set, const double* p) {
  if (!results_open()) return {};
  try {
    return profile_band(s, s, set, p);
  } catch (const std::bad_alloc&) {
    warn(msg::kProfileBandNoMemory);
    add_fit_warnings(take_warnings());
    s.profiles_short = true;
    return {};
  }
}

}  // namespace vornak
