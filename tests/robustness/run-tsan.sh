#!/usr/bin/env bash
# Builds the tests with ThreadSanitizer (clang++ with LLVM's OpenMP runtime,
# libomp, whose Archer tool tells ThreadSanitizer how the runtime hands work
# to its threads) in BUILD_DIR and runs the unit tests and the thread-count
# test there, every pass forced parallel.  Any ThreadSanitizer report fails
# the test that triggered it.
#
#   tests/robustness/run-tsan.sh BUILD_DIR [ctest arguments...]
set -euo pipefail

src=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:?usage: run-tsan.sh BUILD_DIR [ctest arguments...]}
shift
jobs=${JOBS:-2}

need=()
command -v clang++ >/dev/null 2>&1 || need+=(clang)
command -v cmake >/dev/null 2>&1 || need+=(cmake make)
[ -e /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
clang_major=$(clang++ -dumpversion 2>/dev/null | cut -d. -f1 || true)
archer=""
for dir in /usr/lib/llvm-"${clang_major:-14}"/lib /usr/lib/x86_64-linux-gnu; do
  [ -e "$dir/libarcher.so" ] && archer="$dir/libarcher.so" && break
done
[ -n "$archer" ] || need+=(libomp-dev)
if [ ${#need[@]} -gt 0 ]; then
  echo "run-tsan: installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}" >/dev/null
  clang_major=$(clang++ -dumpversion | cut -d. -f1)
  archer=/usr/lib/llvm-$clang_major/lib/libarcher.so
fi
[ -e "$archer" ] || { echo "run-tsan: no libarcher.so (libomp-dev)" >&2; exit 2; }

# Without Archer, ThreadSanitizer cannot see the runtime's own hand-over of
# work (libomp is not instrumented) and reports races that are none; Archer
# also asks to ignore the accesses of the uninstrumented runtime itself.
export OMP_TOOL_LIBRARIES="$archer"
export TSAN_OPTIONS="ignore_noninstrumented_modules=1:halt_on_error=1:abort_on_error=0:exitcode=66:second_deadlock_stack=1"
export VORNAK_PAR_MIN_STEPS=0
export VORNAK_THREADS=4
export OMP_WAIT_POLICY=passive

cmake -S "$src" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DVORNAK_TSAN=ON \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPython3_EXECUTABLE="$(command -v python3)"
cmake --build "$build" -j"$jobs" --target unit_binding unit_exchange unit_linear \
      vornak_exchange vornak_binding
ctest --test-dir "$build" --output-on-failure -j"$jobs" -R '^(unit\.|threads\.)' "$@"
