// Profile likelihoods of a fit: what the walks found, as plain data.
//
// PL_k(v) is the smallest weighted ss with p[k] held at v and the other
// free parameters fitted.  The 95 % profile interval of p[k] is the set of
// v with PL_k(v) - ss_min <= delta, delta = F^-1(0.95; 1, dof) ss_min / dof,
// dof = tn minus the free parameters.  When the s.d. of the measurements
// are known (FitSettings::sigma_known), ss is a chi-square and delta is the
// chi-square quantile chi2^-1(0.95; 1) = 3.841... itself.  Each parameter
// is walked down and up from its fitted value, each direction a chain of
// refits of its own.
#ifndef VORNAK_ENGINE_PROFILE_H_
#define VORNAK_ENGINE_PROFILE_H_

#include <string>
#include <vector>

#include "core/problem.h"

namespace vornak {

// How one side of a profile ended.
enum class SideEnd {
  kCrossed,      // PL - ss_min reached delta; the crossing was located
  kZero,         // the walk came to 0 with PL - ss_min below delta
  kOpen,         // too far (1000 max(sd, |p|)) or 100 points without a crossing
  kTrap,         // a mathematical error in a refit
  kRefitFailed,  // three refits in a row ended without converging
  kInterrupted,  // a signal stopped the walk
  kNoMemory,     // an allocation of the walk or of a refit failed
  kStep,         // the computing interval is not fine enough where the side ends
};
const char* side_word(SideEnd end);

// The verdict on a parameter, the first that applies.
enum class Verdict {
  kStructural,     // PL rose less than delta / 100 over both whole walks
  kNotDetermined,  // a side ended at a trap, a failed refit, no memory, the step (or was interrupted)
  kPractical,      // a side is open or reached zero
  kIdentifiable,   // both sides crossed
  kNotProfiled,    // the fit gives no profile of it (see reason)
};
const char* verdict_word(Verdict verdict);

// One refit of a walk.
struct ProfilePoint {
  double v = 0;           // the held value of p[k]
  double ss = 0;          // PL_k(v), the refit's final ss
  ThetaVector p = ThetaVector(kPSlots);  // all parameters at the refit's end, [0..n] at least
  const char* end = "";   // the refit's end word, as the records name them
  int iterations = 0;     // the refit's iteration count, as a report prints it
};

// One side of one parameter: the chain of refits away from the fit.
struct ProfileSide {
  SideEnd end = SideEnd::kOpen;
  bool crossed = false;
  double bound = 0;                  // the located crossing, when crossed
  int crossing_refits = 0;           // refits that located it (not walk points)
  std::vector<ProfilePoint> points;  // walked, in the order walked
  // The refits that located the crossing with PL - ss_min <= delta, in the
  // order refitted (those above delta are not kept).
  std::vector<ProfilePoint> located;
  double max_rise = 0;               // largest PL - ss_min among the points
  bool better = false;               // a point (walked or locating) below the fit's ss
  ProfilePoint best;                 // the lowest such point
  // Ended kStep: the held value where the interval is not fine enough (or
  // the refit not finite), and the halvings of the computing interval
  // after which it would be fine enough there (-1: none within the limits).
  double step_v = 0;
  int step_halvings = -1;
  bool step_not_finite = false;  // the refit there had a value that is not finite
};

struct ParameterProfile {
  int k = 0;                // parameter number
  double value = 0;         // the fitted value
  double sd = 0;            // the report's s.d.
  bool outside_rank = false;  // the fit did not determine it: no s.d., walked by factors
  double scale = 0;         // outside the rank: |p^|, or |start| when p^ = 0
  double wald_sd = 0;       // the s.d. of the Wald interval and of the walk's steps:
                            // sd, or sqrt(C(k,k)) when the s.d. of the measurements
                            // are known (interval_sd)
  bool wald_known = false;  // wald holds the linearised interval
  double wald[2] = {};      // value -+ sqrt(quantile) wald_sd
  Verdict verdict = Verdict::kNotProfiled;
  std::string reason;       // why it was not profiled, or not determined at the step
  ProfileSide side[2];      // [0] down, [1] up
};

struct ProfileSet {
  double ss_min = 0;
  double delta = 0;     // the threshold on PL - ss_min
  double quantile = 0;  // F^-1(0.95; 1, dof), or chi2^-1(0.95; 1) when sigma_known
  bool sigma_known = false;  // the s.d. of the measurements are known
  int dof = 0;          // tn minus the free parameters
  bool provisional = false;  // a profile found an ss below ss_min
  double better_ss = 0;      // the lowest such ss, and its parameters
  ThetaVector better_p = ThetaVector(kPSlots);
  int better_k = 0;          // the parameter whose profile found it
  std::vector<ParameterProfile> parameters;
  // A test aid: walk point fail_point (1, 2 ...) of side fail_side (0
  // down, 1 up) of p[fail_k] is refitted with a maximum loop of 1, so that
  // it ends without converging; fail_k 0: none.  With fail_crossing,
  // fail_point counts the refits of that side's crossing search instead.
  int fail_k = 0;
  int fail_side = 0;
  int fail_point = 0;
  bool fail_crossing = false;
};

// What the profiles start from: the fit as its report has it.
struct ProfileFit {
  const double* p;                // p^[0..n]
  const ThetaMatrix& cov;         // the report's unscaled variances on the diagonal
  const int* perm;                // the pivot order, perm[1..rank] determined
  int rank;
  double ss;                      // ss_min
  const double* start;            // the start values, the scale of a zero p^ outside the rank
  const int* unbounded = nullptr; // [1..n] nonzero: on the log scale, ran off the normal doubles
};

// About this many refits per side, for a progress estimate.
inline constexpr int kExpectedRefits = 24;

// The profiles of the parameters k with asked[k] (k = 1..n): each with its
// Wald interval, and the reason when the fit gives no profile of it.
ProfileSet plan_profiles(const Problem& pb, const FitSettings& set, const ProfileFit& fit,
                         const ThetaFlags& asked);

// The chains of the set: two for every parameter to be profiled.
int profile_chains(const ProfileSet& set);

// Where a walk asks whether to stop.
enum class StopCheck {
  kPoint,     // before each point of a walk
  kRefit,     // after each pass of integrations of a refit
  kCrossing,  // before each refit of a crossing search
};

// Walks every chain, each side of each parameter a task on up to
// pol.threads threads, its refits fits of pb with the settings `set` and
// p[k] held, from p_fit; p_fit and pb are not changed.  A chain never
// throws and never prints.  Once stop(at) is true every walk ends at its
// next check, within the refit in progress, marked interrupted; the refit
// it stopped is no point of the walk.
void walk_profiles(const Problem& pb, const FitSettings& set, const ExecPolicy& pol,
                   const double* p_fit, bool (*stop)(StopCheck at), ProfileSet& profiles);

// The verdicts on the walked parameters, and a better optimum if a walk
// found one; pb's computing intervals for the reasons of sides that ended
// at the step.
void judge_profiles(const Problem& pb, ProfileSet& profiles);

// The sides of the set that ended `end`.
int sides_ended(const ProfileSet& profiles, SideEnd end);

}  // namespace vornak

#endif  // VORNAK_ENGINE_PROFILE_H_
