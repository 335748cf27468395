// Where a thread starts to pay for itself in a parallel pass.
//
// Every pass gives each thread of its team at least this much work; a pass
// with less than twice this much runs serially.  The figures come from the
// bench (`vornak_bench_binding --break_even`, and the break-even table of
// every bench run): the smallest pass that is faster on t threads than on
// one, every pass forced onto a team of t, medians of alternating runs.
// Nothing is calibrated at run time.
//
// On the 15-core development machine (shared, load average 15 to 27 while
// measured), binding model:
//   integration pass:   t = 2: from 256 steps (128 per thread);
//                       t = 15: from 4,096 steps (273 per thread)
//   sensitivity pass:   t = 2: from 1,024-2,048 steps (512-1,024 per thread);
//                       t = 15: from 2,048-8,192 steps (136-546 per thread)
//   solver pivot:       t = 2: from 6,000 elements (3,000 per thread);
//                       t = 15: from 48,000-96,000 elements (3,200-6,400)
// On two of its cores (taskset -c 0,1, cores that other work shared):
//   sensitivity pass from 256 steps, solver pivot from 6,000 elements at
//   t = 2; the integration pass gained only from 65,536 steps there.
// A thread that wakes from sleep costs a pass some 5-20 us per level of the
// pool's wake-up tree, more on a busy machine; the shares below are set
// above every per-thread figure, so that a thread's share (about 200 us of
// Gill steps) also pays for a wake-up and for the processor time that idle
// threads spin, and small fits keep to one thread.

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
