// The linearised bands on the linear test model, whose x1 after l steps is
// x0 R(z)^l exactly (z = p h): its sensitivity is x0 l R(z)^(l-1) R'(z) h.
// With one parameter g^T C_s g = g^2 sd^2, sd the record's sd_undamped, so
// the confidence half-width at every curve time is q |g| sd, the
// prediction half-width q sqrt(g^2 sd^2 + s^2), and nothing else of the
// state depends on p.
#include "engine/bands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>

#include "core/messages.h"
#include "engine/curves.h"
#include "engine/fit.h"
#include "engine/pool.h"
#include "engine/rkg.h"
#include "engine/statistics.h"
#include "linear_model.h"

namespace vornak {
namespace {

// Workers for the passes on four threads.
[[maybe_unused]] const int kPool = pool::start(4);

// dx1/dp after `steps` steps from x0 at rate p.
long double slope(long double x0, long double p, long long steps) {
  if (steps == 0) return 0;
  const long double z = p * test::kDt;
  const long double r = 1 - z + z * z / 2 - z * z * z / 6 + z * z * z * z / 24;
  const long double dr = -1 + z - z * z / 2 + z * z * z / 6;
  return x0 * steps * std::pow(r, static_cast<long double>(steps - 1)) * dr * test::kDt;
}

// The linear problem with every observation 2 % off, alternately up and
// down (so that ss > 0), fitted by Marquardt from 0.3, with what the record
// hands to the bands.
struct Fitted {
  Problem pb = test::linear_problem();
  FitSettings set;
  ExecPolicy pol;
  FitSummary fit;
  FitStatistics stats;
  std::vector<Curve> curves;
  Table calc = Table(kTableRows);

  // trap_past_tf: the model traps at a step that would start at tf or
  // later (c2 = tf - dt/2); nothing of its state depends on c2.
  Fitted(bool log_scale, int threads, bool trap_past_tf = false) {
    if (trap_past_tf) {
      pb.ncp = 2;
      for (int k = 1; k <= pb.nc; ++k) {
        const long double tf = pb.tf[k], h = pb.dt[k];
        pb.zc[k][2] = static_cast<double>(tf - h / 2);
      }
    }
    for (int K = 1; K <= pb.nt; ++K) pb.obs[1][K] *= K % 2 == 1 ? 1.02 : 0.98;
    set.lsm = 2;
    set.maxloop = 100;
    set.conv_ss = 1e-5;
    set.conv_p = 1e-4;
    set.log_scale[1] = log_scale;
    pol.threads = threads;
    pol.par_min_steps = 0;
    const double start[kPSlots] = {0, 0.3};
    FitObserver quiet;
    fit = vornak::fit(pb, set, pol, start, quiet);
    stats = fit_statistics(pb, set, fit, nullptr);
    EXPECT_TRUE(model_curves(pb, fit.p.data(), curves));
    for (int a = 1; a <= pb.m; ++a) calc[a].assign(pb.nt + 2, 0.0);
    IntegrationPlan plan;
    make_plan(pb, pb.stepat, plan);
    integrate_serial(plan, fit.p.data(), calc);
  }

  Bands bands() const { return linear_bands(pb, set, pol, fit, stats, &curves, &calc); }
};

struct Scale {
  const char* name;
  bool log_scale;
};

std::ostream& operator<<(std::ostream& os, const Scale& c) { return os << c.name; }

class BandsOfLinearModel : public testing::TestWithParam<Scale> {};

TEST_P(BandsOfLinearModel, HalfWidthsAreThoseOfTheExactSensitivity) {
  const Fitted f(GetParam().log_scale, 1);
  ASSERT_EQ(f.fit.end, FitEnd::kConverged);
  const Bands b = f.bands();
  ASSERT_TRUE(b.made) << b.reason;
  ASSERT_EQ(b.count, 1);
  const long double q = b.quantile, sd = f.stats.parameter[1].sd_undamped, p = f.fit.p[1];
  const long double s = std::sqrt(static_cast<long double>(f.fit.ss) / (f.pb.tn - 1));
  ASSERT_EQ(b.curves.size(), 2u);
  for (int k = 1; k <= 2; ++k) {
    const Curve& c = f.curves[k - 1];
    const CurveBand& band = b.curves[k - 1];
    for (std::size_t j = 0; j < c.t.size(); ++j) {
      const long long steps = std::llround(c.t[j] / test::kDt);
      const double want = static_cast<double>(q * std::fabs(slope(test::kX1[k], p, steps)) * sd);
      const double half = (band.upper[1][j] - band.lower[1][j]) / 2;
      EXPECT_NEAR(half, want, 1e-5 * want + 1e-15) << "condition " << k << ", t " << c.t[j];
      EXPECT_NEAR((band.upper[1][j] + band.lower[1][j]) / 2, c.x[1][j], 1e-15);
      for (int a = 2; a <= f.pb.m; ++a) {
        EXPECT_EQ(band.lower[a][j], c.x[a][j]) << "x" << a;
        EXPECT_EQ(band.upper[a][j], c.x[a][j]) << "x" << a;
      }
    }
  }
  ASSERT_EQ(b.points.size(), static_cast<std::size_t>(f.pb.tn));
  int K = 1;
  for (int k = 1; k <= 2; ++k) {
    for (int l = 1; l <= test::kPoints[k]; ++l, ++K) {
      const PredictionPoint& pt = b.points[K - 1];
      EXPECT_EQ(pt.condition, k);
      EXPECT_EQ(pt.calculated, f.calc[1][K]);
      EXPECT_NEAR(pt.sd_new, static_cast<double>(s), 1e-15 * s);
      const long double g = slope(test::kX1[k], p, 16 * l) * sd;
      const double want = static_cast<double>(q * std::sqrt(g * g + s * s));
      EXPECT_NEAR((pt.upper - pt.lower) / 2, want, 1e-5 * want) << "point " << K;
    }
  }
}

TEST_P(BandsOfLinearModel, TheSameBitsOnOneAndOnFourThreads) {
  const Bands one = Fitted(GetParam().log_scale, 1).bands();
  const Bands four = Fitted(GetParam().log_scale, 4).bands();
  ASSERT_TRUE(one.made && four.made);
  for (std::size_t k = 0; k < one.curves.size(); ++k)
    for (int a = 1; a <= 4; ++a) {
      const Row &l1 = one.curves[k].lower[a], &l4 = four.curves[k].lower[a];
      const Row &u1 = one.curves[k].upper[a], &u4 = four.curves[k].upper[a];
      ASSERT_EQ(l1.size(), l4.size());
      EXPECT_EQ(std::memcmp(l1.data(), l4.data(), l1.size() * sizeof(double)), 0);
      EXPECT_EQ(std::memcmp(u1.data(), u4.data(), u1.size() * sizeof(double)), 0);
    }
  ASSERT_EQ(one.points.size(), four.points.size());
  for (std::size_t i = 0; i < one.points.size(); ++i) {
    EXPECT_EQ(std::memcmp(&one.points[i].lower, &four.points[i].lower, sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(&one.points[i].upper, &four.points[i].upper, sizeof(double)), 0);
  }
}

TEST_P(BandsOfLinearModel, ATrapPastTheFinalTimeTakesNoBandsAway) {
  // The bands sample the curves' last state after the last step and take
  // no step past tf, so a model that fails only there has them, the same
  // bits as one that never fails, on one thread and on four.
  for (int threads : {1, 4}) {
    const Fitted plain(GetParam().log_scale, threads);
    const Fitted trapping(GetParam().log_scale, threads, true);
    ASSERT_EQ(trapping.fit.end, FitEnd::kConverged);
    ASSERT_EQ(trapping.curves.size(), 2u);
    const Bands want = plain.bands();
    const Bands got = trapping.bands();
    ASSERT_TRUE(want.made);
    ASSERT_TRUE(got.made) << got.reason;
    for (std::size_t k = 0; k < want.curves.size(); ++k)
      for (int a = 1; a <= 4; ++a) {
        const Row &w = want.curves[k].upper[a], &g = got.curves[k].upper[a];
        ASSERT_EQ(w.size(), g.size());
        EXPECT_EQ(std::memcmp(w.data(), g.data(), w.size() * sizeof(double)), 0) << k << a;
      }
    ASSERT_EQ(want.points.size(), got.points.size());
    for (std::size_t i = 0; i < want.points.size(); ++i)
      EXPECT_EQ(std::memcmp(&want.points[i].lower, &got.points[i].lower, sizeof(double)), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, BandsOfLinearModel,
                         testing::Values(Scale{"on_p", false}, Scale{"on_ln_p", true}),
                         [](const testing::TestParamInfo<Scale>& i) { return i.param.name; });

// What keeps the bands from being made, and the reason the record gives.
struct Missing {
  const char* name;
  void (*spoil)(Fitted&, bool& curves, bool& calc);
  const char* reason;
};

std::ostream& operator<<(std::ostream& os, const Missing& c) { return os << c.name; }

class BandsNotMade : public testing::TestWithParam<Missing> {};

TEST_P(BandsNotMade, SayWhy) {
  Fitted f(false, 1);
  bool curves = true, calc = true;
  GetParam().spoil(f, curves, calc);
  const Bands b = linear_bands(f.pb, f.set, f.pol, f.fit, f.stats, curves ? &f.curves : nullptr,
                               calc ? &f.calc : nullptr);
  EXPECT_FALSE(b.made);
  EXPECT_STREQ(b.reason, GetParam().reason);
  EXPECT_TRUE(b.curves.empty());
  EXPECT_TRUE(b.points.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, BandsNotMade,
    testing::Values(Missing{"ss_not_finite", [](Fitted& f, bool&, bool&) { f.fit.ss = NAN; },
                            msg::kCheckNotFinite},
                    Missing{"no_degrees_of_freedom", [](Fitted& f, bool&, bool&) { f.pb.tn = 1; },
                            msg::kBandsNoDof},
                    Missing{"rank_below_the_free_count",
                            [](Fitted& f, bool&, bool&) {
                              f.fit.rank = 0;
                              f.stats.parameter[1].taken = false;
                            },
                            msg::kBandsRankDeficient},
                    Missing{"no_covariance",
                            [](Fitted& f, bool&, bool&) {
                              f.stats.parameter[1].taken = false;
                              f.stats.covariance_note = msg::kUndampedTrap;
                            },
                            msg::kBandsNoCovariance},
                    Missing{"no_curves", [](Fitted&, bool& curves, bool&) { curves = false; },
                            msg::kBandsNoCurves},
                    Missing{"no_values_at_the_data",
                            [](Fitted&, bool&, bool& calc) { calc = false; }, msg::kBandsNoValues}),
    [](const testing::TestParamInfo<Missing>& i) { return i.param.name; });

}  // namespace
}  // namespace vornak
