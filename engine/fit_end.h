// How an estimation run ended, as the records name it.
#ifndef VORNAK_ENGINE_FIT_END_H_
#define VORNAK_ENGINE_FIT_END_H_

namespace vornak {

// The ends of an estimation run, as the records name them: the loop's own
// ends, then those of a fit stopped by its observer, by a mathematical
// error or by a lack of memory.
enum class FitEnd {
  kConverged,
  kNoSmallerSs,
  kLambdaLimit,
  kLambdaNoGrowth,
  kLoopMaximum,
  kStopped,
  kTrap,
  kNoMemory,
};
const char* end_word(FitEnd end);

}  // namespace vornak

#endif  // VORNAK_ENGINE_FIT_END_H_
