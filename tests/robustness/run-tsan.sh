#!/usr/bin/env bash
# Builds the tests with ThreadSanitizer (clang++) in BUILD_DIR and runs the
# unit tests and the thread-count test there, every pass forced parallel.
# The pool is plain POSIX threads with mutexes, condition variables and
# atomics, all of which ThreadSanitizer sees.  Any ThreadSanitizer report
# fails the test that triggered it.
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
if [ ${#need[@]} -gt 0 ]; then
  echo "run-tsan: installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}" >/dev/null
fi

export TSAN_OPTIONS="halt_on_error=1:abort_on_error=0:exitcode=66:second_deadlock_stack=1"
export VORNAK_PAR_MIN_STEPS=0
export VORNAK_THREADS=4

cmake -S "$src" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DVORNAK_TSAN=ON \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo ${VORNAK_PYTHON:+-DPython3_EXECUTABLE="$VORNAK_PYTHON"}
cmake --build "$build" -j"$jobs" --target unit_binding unit_exchange unit_linear \
      unit_models vornak_exchange vornak_binding vornak_linear
# The profiles' chains as tasks: records at several thread counts, a trap
# inside one chain, a stop signal while the chains walk, the band of the
# profiles.
ctest --test-dir "$build" --output-on-failure -j"$jobs" \
      -R '^(unit\.|threads\.|profile\.(threads|trap|stop_points|band)$)' "$@"
