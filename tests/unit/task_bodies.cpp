// Compiled by the tests only, never built into a program: the pool takes
// task bodies that cannot throw, and the compiler says so.
//
//   TASK_BODY=1  a noexcept lambda through for_each_task: compiles
//   TASK_BODY=2  a lambda that may throw through for_each_task: refused
//   TASK_BODY=3  a plain function that may throw as the pool's Task: refused
#include "engine/parallel.h"
#include "engine/pool.h"

namespace {

#if TASK_BODY == 3
void may_throw(void*, int) {}
#endif

}  // namespace

int main() {
  int sum = 0;
#if TASK_BODY == 1
  vornak::for_each_task(2, 4, [&](int i) noexcept { sum += i; });
#elif TASK_BODY == 2
  vornak::for_each_task(2, 4, [&](int i) { sum += i; });
#else
  vornak::pool::run(2, 4, may_throw, &sum);
#endif
  return sum;
}
