#!/usr/bin/env bash
# Installs what is missing, then runs every test: unit, HTTP and browser tests
# against a normal build, then the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test

failed=0
run() {
  echo "== $*"
  if ! "$@"; then
    echo "FAILED: $*"
    failed=$((failed + 1))
  fi
}

suite() {  # suite BUILD_DIR LABEL
  local dir=$1 label=$2
  echo "==== $label"
  run ctest --test-dir "$dir" --output-on-failure
  run env TALERWERK_BIN="$PWD/$dir/talerwerk" node --test --test-concurrency=4 tests/server/
  run env TALERWERK_BIN="$PWD/$dir/talerwerk" node --test --test-concurrency=2 tests/browser/
}

bash scripts/build.sh build
suite build "normal build"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
bash scripts/build.sh build-asan -DTALERWERK_SANITIZE=ON
suite build-asan "AddressSanitizer + UndefinedBehaviorSanitizer"

if [ "$failed" -ne 0 ]; then
  echo "$failed test step(s) failed"
  exit 1
fi
echo "all test steps passed"
