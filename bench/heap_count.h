// Heap accounting of the benchmark programs: the global operator new and
// delete are replaced by counting versions over malloc.
#ifndef VORNAK_BENCH_HEAP_COUNT_H_
#define VORNAK_BENCH_HEAP_COUNT_H_

#include <cstddef>

namespace bench {

// Bytes currently allocated through operator new (usable sizes).
std::size_t heap_in_use();
// The largest heap_in_use() since the last reset_heap_peak().
std::size_t heap_peak();
void reset_heap_peak();

}  // namespace bench

#endif  // VORNAK_BENCH_HEAP_COUNT_H_
