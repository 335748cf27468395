// Progress printout.
#include "report/cycleprint.h"

#include "core/messages.h"
#include "core/stdout_check.h"

namespace vornak {

void cycleprint(int n, double* pold, const double* pcur, double ss, int loop, int status,
                std::FILE* out) {
  std::fprintf(out, msg::kLoop, loop);
  if (status == 2) std::fputs(msg::kNonSmaller, out);
  if (status == 3) std::fputs(msg::kTooLargeLambda, out);
  std::fputs("\n", out);
  for (int i = 1; i <= n; ++i) {
    std::fprintf(out, msg::kLoopP, i, pcur[i]);
    pold[i] = pcur[i];
  }
  std::fprintf(out, msg::kLoopSs, ss);
  // A long fit may print many loops before it asks anything again.
  if (out == stdout) check_stdout();
}

}  // namespace vornak
