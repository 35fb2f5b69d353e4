#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz (in build-fuzz) and runs each with
# libFuzzer for FUZZ_SECONDS (default 20), all at once; prints executions and
# findings per target and fails when any target found something.
#   FUZZ_SECONDS=3600 FUZZ_TARGETS="cookie router" bash scripts/fuzz.sh
# New inputs are kept in build-fuzz/corpus/<target> for the next run;
# findings (crash-*, leak-*, timeout-*) land in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-20}
read -r -a targets <<<"${FUZZ_TARGETS:-cookie urlencoded multipart form_values config router byte_range http_date stored_time json_writer camt csv mt940}"
build="$PWD/build-fuzz"

cmake -S tests/fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" >"$build/build.log" 2>&1 || {
  cat "$build/build.log"
  exit 1
}

mkdir -p "$build/findings" "$build/logs" "$build/tmp"
export TMPDIR="$build/tmp"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

pids=()
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target"
  dict=()
  [ -f "tests/fuzz/$target.dict" ] && dict=(-dict="$PWD/tests/fuzz/$target.dict")
  # The first folder takes new inputs; the committed seeds are read only.
  "$build/fuzz_$target" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
    -print_final_stats=1 "${dict[@]}" -artifact_prefix="$build/findings/$target-" \
    "$build/corpus/$target" "$PWD/tests/fuzz/corpus/$target" >"$build/logs/$target.log" 2>&1 &
  pids+=("$!")
done

failed=0
printf '%-12s %12s %10s %8s  %s\n' target execs exec/s corpus findings
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log="$build/logs/$target.log"
  rc=0
  wait "${pids[$i]}" || rc=$?
  execs=$(awk '/^stat::number_of_executed_units:/ { print $2 }' "$log")
  rate=$(awk '/^stat::average_exec_per_sec:/ { print $2 }' "$log")
  corpus=$(find "$build/corpus/$target" -type f | wc -l)
  found=$(find "$build/findings" -name "$target-*" -newer "$build/build.log" | wc -l)
  if [ "$rc" -ne 0 ] || [ "$found" -ne 0 ]; then
    failed=$((failed + 1))
    printf '%-12s %12s %10s %8s  %s\n' "$target" "${execs:-?}" "${rate:-?}" "$corpus" \
      "$found file(s), exit $rc: see $log"
    grep -m1 -E 'SUMMARY|property failed|ERROR' "$log" || true
  else
    printf '%-12s %12s %10s %8s  %s\n' "$target" "$execs" "$rate" "$corpus" none
  fi
done
rm -rf "$TMPDIR"

if [ "$failed" -ne 0 ]; then
  echo "$failed fuzz target(s) found a fault"
  exit 1
fi
echo "no findings in ${seconds}s per target"
