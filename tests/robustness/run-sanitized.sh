#!/usr/bin/env bash
# Configures and builds the sanitizer build (AddressSanitizer with
# LeakSanitizer, UndefinedBehaviorSanitizer; g++) in BUILD_DIR and runs every
# test there.  Any sanitizer report fails the test that triggered it.
#
#   tests/robustness/run-sanitized.sh BUILD_DIR [ctest arguments...]
set -euo pipefail

src=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:?usage: run-sanitized.sh BUILD_DIR [ctest arguments...]}
shift
jobs=${JOBS:-2}

need=()
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v cmake >/dev/null 2>&1 || need+=(cmake make)
command -v python3 >/dev/null 2>&1 || need+=(python3)
[ -e /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
if [ ${#need[@]} -gt 0 ]; then
  echo "run-sanitized: installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}" >/dev/null
fi

# LeakSanitizer needs to stop the process's threads (ptrace); where the
# sandbox forbids that it cannot work, and it is then switched off rather
# than failing every test.
leaks=1
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf '#include <cstdlib>\nint main() { void* volatile p = std::malloc(64); p = nullptr; return 0; }\n' \
  > "$probe/leak.cpp"
if g++ -fsanitize=address "$probe/leak.cpp" -o "$probe/leak" 2>/dev/null; then
  if ASAN_OPTIONS=detect_leaks=1 "$probe/leak" 2>"$probe/leak.err"; then
    leaks=0
  elif ! grep -q 'LeakSanitizer: detected memory leaks' "$probe/leak.err"; then
    leaks=0
  fi
fi
[ "$leaks" = 1 ] || echo "run-sanitized: LeakSanitizer does not work here; leak checks are off"

export ASAN_OPTIONS="detect_leaks=$leaks:halt_on_error=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

cmake -S "$src" -B "$build" -DVORNAK_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      ${VORNAK_PYTHON:+-DPython3_EXECUTABLE="$VORNAK_PYTHON"} \
      -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs" "$@"
