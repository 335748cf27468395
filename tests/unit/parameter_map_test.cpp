// Fits of problems whose parameters are mapped to the conditions: a local
// entry sets a model parameter in one condition alone, a global one in
// all.  One Gill step of dx/dt = -k x multiplies x by exactly the Taylor
// polynomial R(k h), so the data made from R at known rates are the
// independent answer of each fit; with the data perturbed, each local rate
// is that of its own condition's one-parameter fit, since no other
// condition depends on it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/parameter_map.h"
#include "engine/fit.h"
#include "engine/profile.h"
#include "engine/rkg_kernels.h"
#include "engine/statistics.h"
#include "linear_model.h"

namespace vornak {
namespace {

// x1 after `steps` Gill steps of length h from x0 at rate k.
long double decayed_by(long double x0, long double k, long double h, long long steps) {
  const long double z = k * h;
  const long double r = 1 - z + z * z / 2 - z * z * z / 6 + z * z * z * z / 24;
  return x0 * std::pow(r, static_cast<long double>(steps));
}

FitSettings settings(int lsm) {
  FitSettings set;
  set.lsm = lsm;
  set.maxloop = 100;
  set.conv_ss = 1e-7;
  set.conv_p = 1e-6;
  set.damp = 1;
  return set;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The linear test model over three conditions from x1 = kX0[k], x1
// observed at steps 16, 32, ... 128 (dt 1/64) as R gives it at the rate
// kRate[k] of condition k, times 1 + kNoise (-1)^l when noisy.  mapped: p1
// local to each condition, theta = (k1, k2, k3); else condition `only`
// alone with the identity map.
constexpr int kNc = 3;
constexpr int kPointsEach = 8;
constexpr double kH = 1.0 / 64;
constexpr double kRate[kNc + 1] = {0, 0.4, 0.9, 1.7};
constexpr double kX0[kNc + 1] = {0, 1.0, 2.0, 0.5};
constexpr double kNoise = 0.01;

Problem local_rates(bool noisy, int only = 0) {
  Problem pb;
  pb.model = &test::linear_model();
  pb.m = 4;
  pb.n = 1;
  pb.ncp = 1;
  pb.nc = only == 0 ? kNc : 1;
  pb.nx = 1;
  pb.obx[1] = 1;
  pb.wg1 = 1;
  pb.nt = pb.nc * kPointsEach;
  for (int i = 0; i <= 1; ++i) pb.obs[i].assign(pb.nt + 1, 0.0);
  int K = 1;
  for (int k = 1; k <= pb.nc; ++k) {
    const int from = only == 0 ? k : only;
    pb.pnt[k] = kPointsEach;
    pb.tf[k] = 136 * kH;
    pb.dt[k] = kH;
    pb.x0[k][1] = pb.x1[k][1] = kX0[from];
    for (int l = 1; l <= kPointsEach; ++l, ++K) {
      const long long steps = 16 * l;
      const long double y = decayed_by(kX0[from], kRate[from], kH, steps);
      const long double factor = noisy ? 1 + kNoise * (l % 2 == 0 ? 1 : -1) : 1;
      pb.obs[0][K] = steps * kH;
      pb.obs[1][K] = static_cast<double>(y * factor);
    }
  }
  if (only == 0)
    for (int k = 1; k <= kNc; ++k) pb.map.add(1, k);
  make_problem(pb);
  return pb;
}

// The sum of squares of condition k's data at rate v, from R alone.
long double condition_ss(const Problem& pb, int k, long double v) {
  long double ss = 0;
  int K = 1 + (k - 1) * kPointsEach;
  for (int l = 1; l <= kPointsEach; ++l, ++K) {
    const long double r = pb.obs[1][K] - decayed_by(kX0[k], v, kH, 16 * l);
    ss += r * r;
  }
  return ss;
}

TEST(ParameterMap, SaysWhichConditionsEachEntryChanges) {
  ParameterMap identity;
  EXPECT_TRUE(identity.empty());
  EXPECT_EQ(identity.parameter(5), 5);
  EXPECT_TRUE(identity.changes(5, 3));
  EXPECT_EQ(identity.fault(3, 2), nullptr);

  ParameterMap map;
  EXPECT_EQ(map.add(1), 1);     // p1 in every condition
  EXPECT_EQ(map.add(2, 1), 2);  // p2 of condition 1
  EXPECT_EQ(map.add(2, 2), 3);  // p2 of condition 2
  EXPECT_EQ(map.size(), 3);
  EXPECT_EQ(map.model_parameters(), 2);
  struct Case {
    int j, k;
    bool changes;
  };
  for (const Case c : {Case{1, 1, true}, Case{1, 2, true}, Case{2, 1, true}, Case{2, 2, false},
                       Case{3, 1, false}, Case{3, 2, true}})
    EXPECT_EQ(map.changes(c.j, c.k), c.changes) << c.j << " in " << c.k;
  EXPECT_EQ(map.parameter(3), 2);
  EXPECT_EQ(map.fault(2, 2), nullptr);

  const double theta[4] = {0, 10, 21, 22};
  double p[kPSlots];
  for (int k = 1; k <= 2; ++k) {
    for (double& e : p) e = -1;
    map.load(theta, k, p);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 10) << k;
    EXPECT_EQ(p[2], 20 + k) << k;
    for (int q = 3; q < kPSlots; ++q) EXPECT_EQ(p[q], 0) << q;
  }
}

TEST(ParameterMap, RefusesAMapThatDoesNotSetEachParameterOnce) {
  struct Case {
    const char* name;
    std::vector<ParameterMap::Entry> entries;
    int model_n, nc;
  };
  const Case cases[] = {
      {"p2 of condition 2 unset", {{1, 0}, {2, 1}}, 2, 2},
      {"p1 set globally and locally", {{1, 0}, {1, 2}, {2, 0}}, 2, 2},
      {"p1 set twice in condition 1", {{1, 1}, {1, 1}, {1, 2}}, 1, 2},
      {"no parameter 3", {{1, 0}, {3, 0}}, 2, 1},
      {"no parameter 0", {{0, 0}, {1, 0}}, 1, 1},
      {"no condition 3", {{1, 1}, {1, 2}, {1, 3}}, 1, 2},
  };
  for (const Case& c : cases) {
    ParameterMap map;
    for (const ParameterMap::Entry& e : c.entries) map.add(e.q, e.condition);
    EXPECT_NE(map.fault(c.model_n, c.nc), nullptr) << c.name;
  }
}

// Each local rate comes out as the rate that made its condition's data,
// the same bits on every thread count and lockstep width.
TEST(MappedFit, LocalRatesAreTheRatesOfTheirConditions) {
  const Problem pb = local_rates(false);
  ASSERT_EQ(pb.n, kNc);
  ASSERT_EQ(pb.map.fault(pb.model->n, pb.nc), nullptr);
  const double start[kNc + 1] = {0, 0.3, 0.3, 0.3};
  FitObserver quiet;
  struct Policy {
    int threads, lockstep;
  };
  for (int lsm : {1, 2}) {
    const FitSummary want = fit(pb, settings(lsm), ExecPolicy(), start, quiet);
    ASSERT_EQ(want.end, FitEnd::kConverged) << lsm;
    EXPECT_EQ(want.rank, kNc);
    for (int k = 1; k <= kNc; ++k) EXPECT_NEAR(want.p[k], kRate[k], 1e-7 * kRate[k]) << k;
    EXPECT_LT(want.ss, 1e-20);
    for (const Policy c : {Policy{1, 2}, Policy{1, 3}, Policy{2, 0}, Policy{2, 1}, Policy{3, 0},
                           Policy{4, 2}}) {
      ExecPolicy pol;
      pol.threads = c.threads;
      pol.lockstep = c.lockstep;
      pol.par_min_steps = 0;
      const FitSummary r = fit(pb, settings(lsm), pol, start, quiet);
      const std::string what = std::to_string(lsm) + " on " + std::to_string(c.threads) + "x" +
                               std::to_string(c.lockstep);
      EXPECT_EQ(r.loop, want.loop) << what;
      EXPECT_TRUE(same_bits(r.ss, want.ss)) << what;
      for (int k = 1; k <= kNc; ++k) EXPECT_TRUE(same_bits(r.p[k], want.p[k])) << what << " " << k;
    }
  }
}

// With noisy data the rates are those of each condition's own fit, their
// covariance is block-diagonal with each block that fit's, and the
// statistics take it.
TEST(MappedFit, StatisticsOfLocalRatesAreThoseOfEachConditionAlone) {
  const Problem pb = local_rates(true);
  FitSettings set = settings(1);
  set.sigma_known = true;  // s.d. = sqrt of the unscaled variance
  const double start[kNc + 1] = {0, 0.3, 0.3, 0.3};
  FitObserver quiet;
  const FitSummary joint = fit(pb, set, ExecPolicy(), start, quiet);
  ASSERT_EQ(joint.end, FitEnd::kConverged);
  const FitStatistics stats = fit_statistics(pb, set, joint, nullptr);
  ASSERT_GE(stats.parameter.size(), static_cast<std::size_t>(kNc) + 1);
  long double ss = 0;
  for (int k = 1; k <= kNc; ++k) {
    const Problem alone = local_rates(true, k);
    const double one[2] = {0, 0.3};
    const FitSummary own = fit(alone, set, ExecPolicy(), one, quiet);
    ASSERT_EQ(own.end, FitEnd::kConverged) << k;
    EXPECT_NEAR(joint.p[k], own.p[1], 1e-6 * own.p[1]) << k;
    EXPECT_NEAR(joint.cov[k][k], own.cov[1][1], 1e-6 * own.cov[1][1]) << k;
    for (int j = 1; j <= kNc; ++j)
      if (j != k) {
        EXPECT_NEAR(joint.cov[k][j], 0, 1e-9 * own.cov[1][1]) << k << "," << j;
      }
    ASSERT_TRUE(stats.parameter[k].taken) << k;
    EXPECT_NEAR(stats.parameter[k].sd_undamped, std::sqrt(own.cov[1][1]),
                1e-6 * std::sqrt(own.cov[1][1]))
        << k;
    ss += condition_ss(pb, k, own.p[1]);
  }
  EXPECT_NEAR(joint.ss, static_cast<double>(ss), 1e-8 * joint.ss);
}

// The profile of the local rate of condition 2 rises as that condition's
// own sum of squares alone: its crossings are where
// ss_2(v) - min ss_2 = delta, found here by bisection on R.
TEST(MappedFit, ProfileOfALocalRateIsThatOfItsCondition) {
  const Problem pb = local_rates(true);
  const FitSettings set = settings(1);
  const double start[kNc + 1] = {0, 0.3, 0.3, 0.3};
  FitObserver quiet;
  const FitSummary r = fit(pb, set, ExecPolicy(), start, quiet);
  ASSERT_EQ(r.end, FitEnd::kConverged);
  constexpr int kLocal = 2;
  ThetaFlags asked;
  asked[kLocal] = true;
  const ProfileFit from{r.p.data(), r.cov, r.perm.data(), r.rank, r.ss, start};
  ProfileSet profiles = plan_profiles(pb, set, from, asked);
  ExecPolicy pol;
  walk_profiles(pb, set, pol, r.p.data(), [](StopCheck) { return false; }, profiles);
  judge_profiles(pb, profiles);
  ASSERT_EQ(profiles.parameters.size(), 1u);
  const ParameterProfile& pp = profiles.parameters[0];
  ASSERT_EQ(pp.k, kLocal);
  EXPECT_EQ(pp.verdict, Verdict::kIdentifiable);
  const long double min2 = condition_ss(pb, kLocal, r.p[kLocal]);
  for (int side = 0; side <= 1; ++side) {
    ASSERT_TRUE(pp.side[side].crossed) << side;
    // Bisection between the fitted value and twice its distance to the bound.
    long double inside = r.p[kLocal], outside = inside + 2 * (pp.side[side].bound - inside);
    ASSERT_GT(condition_ss(pb, kLocal, outside) - min2, profiles.delta) << side;
    for (int i = 0; i < 200; ++i) {
      const long double mid = (inside + outside) / 2;
      (condition_ss(pb, kLocal, mid) - min2 > profiles.delta ? outside : inside) = mid;
    }
    const double width = std::fabs(pp.side[side].bound - r.p[kLocal]);
    EXPECT_NEAR(pp.side[side].bound, static_cast<double>(inside), 1e-3 * width) << side;
  }
}

// A model of eight species, each decaying at its own rate p[a].
struct Decays {
  static void rhs(ModelIo& io) {
    for (int a = 1; a <= 8; ++a) io.dx[a] = -io.p[a] * io.x[a];
  }
  static void derive(ModelIo&) {}
};

const Model& decays_model() {
  static const Model model = [] {
    Model m;
    m.name = "decays";
    m.program = "unit_linear";
    m.m = 8;
    m.n = 8;
    for (int a = 1; a <= 8; ++a) {
      m.species[a] = {"x", "decays at its own rate"};
      m.parameters[a] = {"p", "the rate of the decay of one species"};
      m.nonnegative_p[a] = true;
    }
    m.rhs = &Decays::rhs;
    m.derive = &Decays::derive;
    m.kernels = &model_kernels<Decays>();
    return m;
  }();
  return model;
}

// Ten conditions of the eight decays: p1..p6 shared, p7 and p8 local to
// each condition, 6 + 2 * 10 = 26 parameters of the fit for a model of 8;
// the data made from R at known rates.
TEST(MappedFit, TwentySixParametersOfTenConditionsFitToTheRatesThatMadeTheData) {
  constexpr int kConds = 10, kEach = 4, kSteps = 32;
  constexpr double h = 1.0 / 32;
  Problem pb;
  pb.model = &decays_model();
  pb.m = 8;
  pb.nc = kConds;
  pb.nx = 8;
  for (int i = 1; i <= 8; ++i) pb.obx[i] = i;
  pb.wg1 = 1;
  pb.nt = kConds * kEach;
  for (int i = 0; i <= 8; ++i) pb.obs[i].assign(pb.nt + 1, 0.0);
  std::vector<double> truth(1, 0.0);
  for (int q = 1; q <= 6; ++q) {
    pb.map.add(q);
    truth.push_back(0.3 + 0.2 * q);
  }
  for (int k = 1; k <= kConds; ++k) {
    pb.map.add(7, k);
    truth.push_back(0.5 + 0.1 * k);
    pb.map.add(8, k);
    truth.push_back(2.0 - 0.1 * k);
  }
  int K = 1;
  for (int k = 1; k <= kConds; ++k) {
    pb.pnt[k] = kEach;
    pb.tf[k] = kSteps * h;
    pb.dt[k] = h;
    double p[kPSlots];
    pb.map.load(truth.data(), k, p);
    for (int a = 1; a <= 8; ++a) pb.x0[k][a] = pb.x1[k][a] = 1.0 + 0.1 * a;
    for (int l = 1; l <= kEach; ++l, ++K) {
      const long long steps = 7 * l;
      pb.obs[0][K] = steps * h;
      for (int a = 1; a <= 8; ++a)
        pb.obs[a][K] = static_cast<double>(decayed_by(pb.x0[k][a], p[a], h, steps));
    }
  }
  ASSERT_EQ(make_problem(pb).point, 0);
  ASSERT_EQ(pb.n, 26);
  ASSERT_EQ(pb.map.fault(pb.model->n, pb.nc), nullptr);
  std::vector<double> start(truth);
  for (int j = 1; j <= pb.n; ++j) start[j] = 1.2 * truth[j];
  FitObserver quiet;
  for (int lsm : {1, 2}) {
    const FitSummary one = fit(pb, settings(lsm), ExecPolicy(), start.data(), quiet);
    ASSERT_EQ(one.end, FitEnd::kConverged) << lsm;
    EXPECT_EQ(one.rank, 26) << lsm;
    EXPECT_LT(one.ss, 1e-20) << lsm;
    for (int j = 1; j <= pb.n; ++j) EXPECT_NEAR(one.p[j], truth[j], 1e-7 * truth[j]) << lsm << " " << j;
    ExecPolicy pol;
    pol.threads = 3;
    pol.par_min_steps = 0;
    const FitSummary three = fit(pb, settings(lsm), pol, start.data(), quiet);
    EXPECT_EQ(three.loop, one.loop) << lsm;
    for (int j = 1; j <= pb.n; ++j) EXPECT_TRUE(same_bits(three.p[j], one.p[j])) << lsm << " " << j;
  }
}

}  // namespace
}  // namespace vornak
