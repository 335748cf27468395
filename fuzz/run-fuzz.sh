#!/usr/bin/env bash
# Builds the libFuzzer targets in BUILD_DIR and runs each for SECONDS
# (default 60) on its seed corpus, and reports each one's executions per
# second.  Exits non-zero when any target finds a
# crash, a sanitizer report, a leak or a hang (a run that has not ended
# TIMEOUT seconds, default 10, after it started), or when anything fails to
# build.  Findings go to BUILD_DIR/fuzz-artifacts/.
#
#   fuzz/run-fuzz.sh BUILD_DIR [SECONDS]
set -euo pipefail

src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:?usage: run-fuzz.sh BUILD_DIR [SECONDS]}
secs=${2:-60}
timeout=${FUZZ_TIMEOUT:-10}
mkdir -p "$build"
build=$(cd "$build" && pwd)

# clang++ with the libFuzzer runtime; Debian packages it apart from clang.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }\n' \
  > "$probe/probe.cpp"
can_fuzz() { clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" \
               >/dev/null 2>&1; }
if ! command -v clang++ >/dev/null 2>&1 || ! can_fuzz; then
  echo "run-fuzz: installing clang and the libFuzzer runtime"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq clang cmake make >/dev/null
  can_fuzz || apt-get install -y -qq "libclang-rt-$(clang++ -dumpversion | cut -d. -f1)-dev" >/dev/null
  can_fuzz || { echo "run-fuzz: clang++ cannot link libFuzzer targets" >&2; exit 2; }
fi

targets=(fuzz_datafile fuzz_options fuzz_dialog_exchange fuzz_dialog_binding)
cmake -S "$src" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DVORNAK_FUZZ=ON -DVORNAK_TESTS=OFF \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
      >"$build/fuzz-configure.log" 2>&1 \
  || { cat "$build/fuzz-configure.log" >&2; exit 2; }
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target "${targets[@]}" >"$build/fuzz-build.log" 2>&1 \
  || { tail -50 "$build/fuzz-build.log" >&2; exit 2; }

# Seed corpora: the transcript cases' answer scripts and the examples' for the
# dialogs, and answers beyond the longest answer the dialog reads (65,536
# bytes) and a session on one line of 12 KB; their data files, under every weight
# type and m = 6, n = 5 (see fuzz_datafile.cpp for the three leading bytes),
# for the reader; command lines and environments (see fuzz_options.cpp) for
# the options.
seeds="$build/fuzz-seeds"
rm -rf "$seeds"
mkdir -p "$seeds/dialog" "$seeds/datafile" "$seeds/options"
i=0
for f in "$src"/fuzz/seeds/*.ans "$src"/tests/transcripts/cases/*/input "$src"/examples/*/*.ans; do
  [ -f "$f" ] || continue
  i=$((i + 1))
  cp "$f" "$seeds/dialog/seed$i"
done
{ printf '1 5 6 1 '; head -c 70000 /dev/zero | tr '\0' 2; } > "$seeds/dialog/long-answer"
pad=$(printf '%200s' '')
tr '\n' ' ' < "$src/fuzz/seeds/binding_sim.ans" | sed "s/ /$pad/g" > "$seeds/dialog/long-line"
for f in "$build"/fuzz/scratch-seed/*; do
  [ -f "$f" ] || continue
  for w in 0 1 2 3 4; do
    { printf '%sfe' "$w"; cat "$f"; } > "$seeds/datafile/$w-$(basename "$f")"
  done
done
i=0
while IFS= read -r line; do
  i=$((i + 1))
  printf '%b' "$line" > "$seeds/options/seed$i"
done <<'EOF'
--help
--version\n--help
--results\nr.jsonl
--results=r.jsonl\n--threads\n3
--threads=0
--threads\n99999999999999999999
--fix=1,2\n--profile
--fix\n1,2,3,4,5,6
--profile=3\n--fix=3
--profile=1,7
--fix=,1
VORNAK_THREADS=8
VORNAK_THREADS=x\nOMP_NUM_THREADS= 4 ,2
OMP_NUM_THREADS=300\nOMP_WAIT_POLICY=Active
VORNAK_PAR_MIN_STEPS=0\nVORNAK_THREADS=2
VORNAK_PAR_MIN_STEPS=9223372036854775807
VORNAK_LOCKSTEP=4\nVORNAK_THREADS=1
VORNAK_LOCKSTEP=99
VORNAK_CGROUP_ROOT=cg\nVORNAK_RESULTS_LOCK_WAIT=5
--bogus
stray\n--help
--\n--help
EOF

# The dialogs' scratch folders (see fuzz_dialog.cpp) on a file system in
# memory where there is one: every run creates and removes files there.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi

artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
status=0
summary=""
for t in "${targets[@]}"; do
  corpus="$build/fuzz-corpus/$t"
  mkdir -p "$corpus"
  # The dialogs read answers of up to 65,536 bytes: their inputs may be
  # longer than that.
  case $t in
    fuzz_datafile) seed="$seeds/datafile"; extra=(-max_len=16384) ;;
    fuzz_options) seed="$seeds/options"; extra=(-max_len=1024 -dict="$src/fuzz/options.dict") ;;
    *) seed="$seeds/dialog"; extra=(-max_len=131072 -dict="$src/fuzz/dialog.dict") ;;
  esac
  log="$build/$t.log"
  echo "run-fuzz: $t for ${secs}s"
  rc=0
  # -close_fd_mask=2: the programs' own lines on standard error are dropped;
  # libFuzzer and the sanitizers report on a copy of it.
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
    "$build/fuzz/$t" -max_total_time="$secs" -timeout="$timeout" -rss_limit_mb=2048 \
      -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$artifacts/$t-" "${extra[@]}" \
      "$corpus" "$seed" >"$log" 2>&1 || rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  if [ "$rc" -ne 0 ] || grep -qE '^(==[0-9]+==ERROR|SUMMARY: )|runtime error:' "$log"; then
    echo "run-fuzz: $t FAILED (exit $rc); the end of $log:" >&2
    tail -60 "$log" >&2
    status=1
    summary+="$t: FAILED after ${runs:-?} runs"$'\n'
  else
    summary+="$t: ${runs:-?} runs, ${rate:-?} exec/s, nothing found"$'\n'
  fi
done
printf '%s' "$summary"
passed=$(grep -c 'nothing found' <<<"$summary" || true)
echo "fuzz: $passed passed, $(( ${#targets[@]} - passed )) failed"
exit $status
