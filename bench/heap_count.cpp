// Counting replacements of the global operator new and delete.
#include "bench/heap_count.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace {

// Constant initialisation sets both counters before any constructor of a static object runs, so
// allocations made there are counted too.
std::size_t in_use = 0;
std::size_t peak = 0;

void* take(std::size_t size) {
  // malloc(0) may return null, which the next line would take for exhaustion.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  // The usable size, not the requested one, is counted, since give() can ask for it again from the
  // pointer alone.
  in_use += malloc_usable_size(p);
  if (in_use > peak) peak = in_use;
  return p;
}

void give(void* p) {
  if (p == nullptr) return;
  // The size has to be read while the block is still allocated.
  in_use -= malloc_usable_size(p);
  std::free(p);
}

}  // namespace

namespace bench {
std::size_t heap_in_use() { return in_use; }
std::size_t heap_peak() { return peak; }
// Starting from the live bytes keeps peak from falling below in_use.
void reset_heap_peak() { peak = in_use; }
}  // namespace bench

void* operator new(std::size_t size) { return take(size); }
void* operator new[](std::size_t size) { return take(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return take(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return take(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { give(p); }
void operator delete[](void* p) noexcept { give(p); }
void operator delete(void* p, std::size_t) noexcept { give(p); }
void operator delete[](void* p, std::size_t) noexcept { give(p); }
