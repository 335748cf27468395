// libFuzzer target: the observed-data reader on arbitrary bytes.
//
// Byte 0 chooses the weight type ((b - '0') mod 5, so 0..4: the three
// types and two that fill no weights), byte 1 the number of equations m and
// byte 2 the number of parameters n (1 + (b - 'a') mod 20 each, so "1fe"
// means weight type 1, m = 6, n = 5).  The rest is the file's text.
//
// Besides the sanitizers, the target checks what the reader promises: a
// file it accepts meets every requirement of the format, and a file it
// rejects leaves the state as it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/datafile.h"
#include "driver/state.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_datafile: broken promise: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The echo is not looked at; only its safety is.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  vornak::State s;
  s.wg1 = static_cast<unsigned char>(data[0] - '0') % 5;
  s.m = 1 + static_cast<unsigned char>(data[1] - 'a') % 20;
  s.n = 1 + static_cast<unsigned char>(data[2] - 'a') % 20;
  s.lsm = 1 + (data[0] & 1);  // design tables for either method
  const std::string text(reinterpret_cast<const char*>(data) + 3, size - 3);

  const std::string problem = vornak::parse_data(s, text);
  if (!problem.empty()) {
    check(s.nx == 0 && s.nc == 0 && s.ncp == 0 && s.nt == 0, "rejected file changed counts");
    for (const auto& row : s.obs) check(row.empty(), "rejected file sized obs");
    return 0;
  }
  check(s.nx >= 1 && s.nx <= 20, "nx within 1..20");
  check(s.nc >= 1 && s.nc <= 10, "nc within 1..10");
  check(s.ncp >= 0 && s.ncp <= 10, "ncp within 0..10");
  check(s.nt >= 1, "nt at least 1");
  for (int i = 1; i <= s.nx; ++i) check(s.obx[i] >= 1 && s.obx[i] <= s.m, "obx within 1..m");
  long long total = 0;
  for (int k = 1; k <= s.nc; ++k) {
    check(s.pnt[k] >= 0, "pnt not negative");
    total += s.pnt[k];
  }
  check(total == s.nt, "pnt adds up to nt");
  for (int i = 0; i <= s.nx; ++i) {
    check(s.obs[i].size() == static_cast<std::size_t>(s.nt) + 1, "obs row of nt+1");
    check(s.wt[i].size() == static_cast<std::size_t>(s.nt) + 1, "wt row of nt+1");
  }
  // The tables grow with the file, never with a number in it: every data
  // point takes at least two bytes of text ("1 ").
  check(static_cast<std::size_t>(s.nt) <= text.size() / 2, "nt bounded by the text");

  vornak::echo_data(s);
  vornak::count_residuals(s);
  vornak::alloc_design(s);
  vornak::alloc_sampling(s);
  // No domain was given: every point with one is refused, and the
  // schedule still has its nt+2 entries.
  const vornak::SamplingFault fault = vornak::make_problem(s);
  check(s.tn == s.nt * s.nx, "tn = nt*nx");
  check(s.stepat.size() == static_cast<std::size_t>(s.nt) + 2, "stepat of nt+2");
  check(!fault || (fault.point >= 1 && fault.point <= s.nt), "the refused point is a data point");
  return 0;
}
