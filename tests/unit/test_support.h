// Helpers shared by the unit tests: capturing what a report prints, and
// problem states of a given shape.
#ifndef VORNAK_TESTS_UNIT_TEST_SUPPORT_H_
#define VORNAK_TESTS_UNIT_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "driver/state.h"

namespace vornak::test {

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

}  // namespace vornak::test

#endif  // VORNAK_TESTS_UNIT_TEST_SUPPORT_H_
