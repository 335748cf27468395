// The end words of an estimation run.
#include "engine/fit_end.h"

namespace vornak {

// Maps each end of a run to the fixed word that the records carry; the empty string after the
// switch answers a value that is none of the enumerators.
const char* end_word(FitEnd end) {
  switch (end) {
    case FitEnd::kConverged: return "converged";
    case FitEnd::kNoSmallerSs: return "no_smaller_ss";
    case FitEnd::kLambdaLimit: return "lambda_limit";
    case FitEnd::kLambdaNoGrowth: return "lambda_no_growth";
    case FitEnd::kLoopMaximum: return "loop_maximum";
    case FitEnd::kStopped: return "stopped";
    case FitEnd::kTrap: return "trap";
    case FitEnd::kNoMemory: return "no_memory";
  }
  return "";
}

}  // namespace vornak
