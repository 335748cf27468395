// The trap's report.
#include "core/matherr.h"

#include <cstdio>

#include "core/messages.h"
#include "core/progress.h"

namespace vornak {

void print_math_error(const MathErrorRecord& record) {
  progress::erase();
  std::fputs(msg::kMathBreak, stdout);
  switch (record.kind) {
    case kDomain: std::fputs("Domain error : ", stdout); break;
    case kSing: std::fputs("Singularity : ", stdout); break;
    case kOverflow: std::fputs("Overflow : ", stdout); break;
    case kUnderflow: std::fputs("Underflow : ", stdout); break;
    case kTotalLoss: std::fputs("Total loss : ", stdout); break;
    // A kind outside the five cases prints no kind word, but the function name and argument still
    // follow.
    default: break;
  }
  // Six decimals are printed, so a small argument loses its digits: -1e-9 shows as -0.000000, with
  // only the sign left.
  std::printf("%s %lf\n", record.function_name, record.argument);
}

void install_math_error_report() { set_math_error_report(&print_math_error); }

}  // namespace vornak
