// Two models in one process: the exchange and the binding model are each
// a value that their problems name, so one program can fit both, one
// after the other and on two threads at once.  Each fit is the one of a
// transcript case of its program (the same data, domain, initial values,
// method and start), and must end where that program's printed report
// ends: the same iteration count, and the final p and ss to the printed
// digits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/datafile.h"
#include "driver/estimate.h"
#include "driver/state.h"
#include "engine/fit.h"
#include "test_support.h"

namespace vornak {
namespace {

// One transcript case of a fit, with what its report printed.
struct CaseFit {
  const Model* model;
  const char* data;  // the case's data file under tests/transcripts/cases
  int lsm;
  int m, n;
  double x0[3][7];  // x0[k][1..m] of conditions 1 and 2
  double start[kPSlots];  // start[1..n], as the fit reads them
  int iterations;                   // "Iteration : ..."
  std::vector<std::string> final_p;  // "Final p[q] = ..." (%g)
  std::string final_ss;              // "Final s.s. = ..." (%g)
};

// fit_gn_exchange_table: Damping Gauss-Newton of the exchange model.
CaseFit exchange_case() {
  return {&models::exchange(),
          "fit_gn_exchange_table/exs.txt",
          1,
          6,
          3,
          {{}, {0, 0.2, 0.1, 99999, 99999, 1.0, 0.3}, {0, 0.05, 0.3, 99999, 99999, 0.6, 0.1}},
          {0, 0.5, 1.0, 1.0},
          6,
          {"0.807868", "0.495152", "1.79972"},
          "0.000461746"};
}

// fit_mq_binding_table: Marquardt of the binding model.
CaseFit binding_case() {
  return {&models::binding(),
          "fit_mq_binding_table/bis.txt",
          2,
          5,
          6,
          {{}, {0, 1.0, 0.0, 0.0, 2.0, 0.0}, {0, 0.5, 0.0, 0.0, 1.5, 0.0}},
          {0, 1.0, 0.5, 1.5, 0.2, 1.2, 1.5},
          5,
          {"1.19195", "0.388549", "1.77108", "0.147752", "1.02225", "1.99253"},
          "0.00287695"};
}

// The problem as the dialog builds it from the case's answers: weight type
// 1, both conditions from 0 to 6 at 0.05, standard convergence, damping
// factor 1, at most 100 loops.
void set_up(State& s, const CaseFit& c) {
  s.model = c.model;
  s.lsm = c.lsm;
  s.qyn = 'Y';
  s.m = c.m;
  s.n = c.n;
  s.wg1 = 1;
  s.sbnm = c.data;
  std::ifstream in(std::string(VORNAK_CASES_DIR) + "/" + c.data, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  ASSERT_EQ(parse_data(s, text.str()), "");
  ASSERT_EQ(s.nc, 2);
  alloc_design(s);
  alloc_sampling(s);
  s.fnt = 0;
  for (int k = 1; k <= s.nc; ++k) {
    s.t0[k] = 0;
    s.tf[k] = 6;
    s.dt[k] = 0.05;
    for (int a = 1; a <= s.m; ++a) {
      s.x1[k][a] = s.x0[k][a] = c.x0[k][a];
      if (s.x0[k][a] == 99999.0) s.fnt = 1;
    }
  }
  s.conv_ss = 1e-5;
  s.conv_p = 1e-4;
  s.maxloop = 100;
  s.damp = 1;
  ASSERT_FALSE(make_problem(s));
}

std::string printed(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// The fit's end against the printed report.
void expect_report(const CaseFit& c, const FitSummary& r) {
  EXPECT_EQ(r.end, FitEnd::kConverged) << c.model->name;
  EXPECT_EQ(r.loop, c.iterations) << c.model->name;
  for (int q = 1; q <= c.n; ++q) EXPECT_EQ(printed(r.p[q]), c.final_p[q - 1]) << c.model->name << q;
  EXPECT_EQ(printed(r.ss), c.final_ss) << c.model->name;
}

FitSummary fit_case(const CaseFit& c) {
  State s;
  set_up(s, c);
  FitObserver quiet;
  return fit(s, s, s, c.start, quiet);
}

void expect_same(const FitSummary& a, const FitSummary& b, int n) {
  EXPECT_EQ(a.loop, b.loop);
  EXPECT_EQ(std::memcmp(a.p.data(), b.p.data(), sizeof(double) * (n + 1)), 0);
  EXPECT_EQ(std::memcmp(&a.ss, &b.ss, sizeof a.ss), 0);
  ASSERT_EQ(a.cov.n(), b.cov.n());
  for (int q = 0; q <= a.cov.n(); ++q)
    EXPECT_EQ(std::memcmp(a.cov[q], b.cov[q], sizeof(double) * (a.cov.n() + 1)), 0) << q;
}

TEST(TwoModels, EachModelIsAValueItsProblemNames) {
  const Model& exchange = models::exchange();
  const Model& binding = models::binding();
  EXPECT_STREQ(exchange.name, "exchange");
  EXPECT_STREQ(exchange.program, "vornak_exchange");
  EXPECT_STREQ(binding.name, "binding");
  EXPECT_STREQ(binding.program, "vornak_binding");
  EXPECT_EQ(exchange.m, 6);
  EXPECT_EQ(exchange.n, 3);
  EXPECT_EQ(binding.m, 5);
  EXPECT_EQ(binding.n, 6);
  EXPECT_NE(exchange.kernels, binding.kernels);
  EXPECT_NE(exchange.rhs, binding.rhs);
  for (int a = 1; a <= exchange.m; ++a) EXPECT_STRNE(exchange.species[a].about, "") << a;
  for (int q = 1; q <= exchange.n; ++q) EXPECT_STRNE(exchange.parameters[q].about, "") << q;
  for (int a = 1; a <= binding.m; ++a) EXPECT_STRNE(binding.species[a].about, "") << a;
  for (int q = 1; q <= binding.n; ++q) EXPECT_STRNE(binding.parameters[q].about, "") << q;
}

TEST(TwoModels, FitOneAfterTheOtherAsTheirProgramsDo) {
  const CaseFit cases[] = {exchange_case(), binding_case(), exchange_case()};
  std::vector<FitSummary> ends;
  for (const CaseFit& c : cases) {
    ends.push_back(fit_case(c));
    expect_report(c, ends.back());
  }
  // The exchange fit after the binding one is the first, bit for bit.
  expect_same(ends[0], ends[2], 3);
}

TEST(TwoModels, FitOnTwoThreadsAtOnce) {
  const CaseFit exchange = exchange_case(), binding = binding_case();
  const FitSummary exchange_alone = fit_case(exchange);
  const FitSummary binding_alone = fit_case(binding);
  FitSummary exchange_end, binding_end;
  std::thread a([&] { exchange_end = fit_case(exchange); });
  std::thread b([&] { binding_end = fit_case(binding); });
  a.join();
  b.join();
  expect_report(exchange, exchange_end);
  expect_report(binding, binding_end);
  expect_same(exchange_end, exchange_alone, 3);
  expect_same(binding_end, binding_alone, 6);
}

}  // namespace
}  // namespace vornak
