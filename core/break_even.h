// Where a thread starts to pay for itself in a parallel pass.
//
// Every pass gives each thread of its team at least this much work; a pass
// with less than twice this much runs serially.  The figures come from the
// bench (bench/bench_main.cpp, BM_pass and BM_gram_schmidt, its break-even
// table), on the 15-core development machine and on two of its cores
// (taskset -c 0,1), and are fixed here: nothing is calibrated at run time.
#ifndef VORNAK_CORE_BREAK_EVEN_H_
#define VORNAK_CORE_BREAK_EVEN_H_

namespace vornak {

// Gill steps per thread of an integration pass (conditions, sensitivity
// columns, the look-ahead, the integration check).
inline constexpr long long kParMinSteps = 1024;

// Column elements per thread that one pivot of the solver updates.
inline constexpr long long kParMinSolve = 16384;

}  // namespace vornak

#endif  // VORNAK_CORE_BREAK_EVEN_H_
