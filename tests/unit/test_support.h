// Helpers shared by the unit tests: capturing what a report prints, and
// problem states of a given shape.
#ifndef VORNAK_TESTS_UNIT_TEST_SUPPORT_H_
#define VORNAK_TESTS_UNIT_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/problem.h"
#include "driver/state.h"

namespace vornak::models {
const Model& binding();
const Model& exchange();
}  // namespace vornak::models

namespace vornak::test {

#ifdef VORNAK_UNIT_MODEL
// The model of this test program (unit_binding: binding, unit_exchange:
// exchange), whose tests are written for either.
inline const Model& unit_model() { return models::VORNAK_UNIT_MODEL(); }
#endif

// Everything `body` prints on standard output.  If `body` throws, the
// capture is ended and the text so far stored in *partial before rethrowing.
inline std::string stdout_of(const std::function<void()>& body, std::string* partial = nullptr) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  try {
    body();
  } catch (...) {
    std::fflush(stdout);
    const std::string text = testing::internal::GetCapturedStdout();
    if (partial != nullptr) *partial = text;
    throw;
  }
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// The whole content of a file.
inline std::string file_text(const std::string& path) {
  std::string text;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
    std::fclose(f);
  }
  return text;
}

// What a FILE* printer writes, via a temporary file.
inline std::string file_output_of(const std::function<void(std::FILE*)>& body) {
  std::FILE* f = std::tmpfile();
  body(f);
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buf[4096];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
  std::fclose(f);
  return text;
}

// The shape of a state of one condition from 0 to tf at the interval dt.
struct OneCondition {
  int m = 0;               // equations
  int n = 0;               // parameters
  int lsm = 1;             // method
  int wg1 = 1;             // weight type
  std::vector<int> obx;    // the observed columns
  int points = 0;          // data points of the condition
  double tf = 0;
  double dt = 0;
  std::vector<double> x0;  // x0[1..m] (x0[0] unused)
  const Model* model = nullptr;  // none: the unit_model() of the test program
};

// That state with its tables made; the data points' times, values,
// weights and steps and the parameters are the caller's to set.
inline State one_condition(const OneCondition& c) {
  State s;
#ifdef VORNAK_UNIT_MODEL
  s.model = c.model != nullptr ? c.model : &unit_model();
#else
  s.model = c.model;
#endif
  s.m = c.m;
  s.n = c.n;
  s.lsm = c.lsm;
  s.nc = 1;
  s.nx = static_cast<int>(c.obx.size());
  s.nt = c.points;
  for (int i = 1; i <= s.nx; ++i) s.obx[i] = c.obx[i - 1];
  s.pnt[1] = c.points;
  s.wg1 = c.wg1;
  alloc_observed(s);
  alloc_design(s);
  alloc_sampling(s);
  s.t0[1] = 0;
  s.tf[1] = c.tf;
  s.dt[1] = c.dt;
  derive_steps(s, 1);
  for (int a = 1; a <= c.m; ++a) s.x0[1][a] = c.x0[a];
  return s;
}

}  // namespace vornak::test

#endif  // VORNAK_TESTS_UNIT_TEST_SUPPORT_H_
