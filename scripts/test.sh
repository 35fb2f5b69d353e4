#!/usr/bin/env bash
# Installs what is missing, then runs every test: unit, HTTP, short load and
# browser tests against a normal build, the HTTP tests once more on
# PostgreSQL, then the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then under ThreadSanitizer,
# then every fuzz target for a short while.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test

failed=()
run() {
  echo "== $(date +%T) $*"
  if ! "$@"; then
    echo "FAILED: $*"
    failed+=("$*")
  fi
}

suite() {  # suite BUILD_DIR LABEL [no-browser|german-only]
  local dir=$1 label=$2 browser=${3:-browser}
  echo "==== $label"
  # A tree without unit tests must fail here, not pass with "No tests were found".
  run ctest --test-dir "$dir" --output-on-failure --no-tests=error
  run env TALERWERK_BIN="$PWD/$dir/talerwerk" node --test --test-concurrency=4 tests/server/
  # The load and crash tests, short (LOAD_SECONDS, default 8), one at a time.
  run env TALERWERK_BIN="$PWD/$dir/talerwerk" node --test --test-concurrency=1 tests/load/
  [ "$browser" = no-browser ] && return 0
  # In a German browser, and (normal build only) once more in an English one:
  # the amount fields and charts must not depend on the browser's language.
  run env TALERWERK_BIN="$PWD/$dir/talerwerk" TALERWERK_BROWSER_LANG=de-DE node --test --test-concurrency=2 tests/browser/
  [ "$browser" = german-only ] && return 0
  run env TALERWERK_BIN="$PWD/$dir/talerwerk" TALERWERK_BROWSER_LANG=en-US node --test --test-concurrency=2 tests/browser/
}

# ThreadSanitizer writes each report to a file of its own (servers that the
# tests kill included); any file there fails the step.
no_race_reports() {  # no_race_reports DIR
  local reports=("$1"/report.*)
  [ -e "${reports[0]}" ] || return 0
  echo "${#reports[@]} ThreadSanitizer report file(s):"
  cat "${reports[@]}"
  return 1
}

# The slow-client test holds 500 sockets; the server inherits this limit.
if [ "$(ulimit -n)" != unlimited ] && [ "$(ulimit -n)" -lt 4096 ]; then
  ulimit -n 4096 2>/dev/null || true
fi

# The committed stylesheet and Chart.js are what a rebuild gives, and every
# class a page or script names has a rule (both say to run
# scripts/build-assets.sh when not).
run bash scripts/build-assets.sh --check
run node scripts/check-classes.mjs

# scripts/run.sh configures build/ with the unit tests off, and the cache
# keeps that; every tree here asks for them explicitly.
echo "== $(date +%T) building"
bash scripts/build.sh build -DTALERWERK_TESTS=ON
suite build "normal build"
# Operations, once: the package, the unit, the nginx example, backups.
run env TALERWERK_BIN="$PWD/build/talerwerk" node --test --test-concurrency=2 tests/ops/

# The HTTP suite once more on PostgreSQL: a throw-away cluster of its own
# (removed however the run ends), a database per server (the tests that only
# make sense on the SQLite file skip).
pg_root=$(mktemp -d)
chmod 711 "$pg_root"  # the cluster's own user reaches its folder inside
stop_postgres() { bash scripts/pg_cluster.sh stop "$pg_root/cluster" >/dev/null 2>&1 || true; rm -rf "$pg_root"; }
trap stop_postgres EXIT
echo "== $(date +%T) starting a PostgreSQL cluster"
if pg_url=$(bash scripts/pg_cluster.sh start "$pg_root/cluster"); then
  run env TALERWERK_BIN="$PWD/build/talerwerk" TALERWERK_TEST_DATABASE_URL="$pg_url" node --test --test-concurrency=4 tests/server/
else
  echo "FAILED: scripts/pg_cluster.sh start"
  failed+=("scripts/pg_cluster.sh start")
fi
stop_postgres

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
bash scripts/build.sh build-asan -DTALERWERK_TESTS=ON -DTALERWERK_SANITIZE=ON
suite build-asan "AddressSanitizer + UndefinedBehaviorSanitizer" german-only

tsan_reports="$PWD/build-tsan/tsan"
rm -rf "$tsan_reports"
mkdir -p "$tsan_reports"
export TSAN_OPTIONS="log_path=$tsan_reports/report second_deadlock_stack=1"
bash scripts/build.sh build-tsan -DTALERWERK_TESTS=ON -DTALERWERK_TSAN=ON
# The browser scenarios add no concurrency beyond the HTTP and load tests,
# so the slowest build skips them (the test command stays within its time
# on two cores).
suite build-tsan "ThreadSanitizer" no-browser
run no_race_reports "$tsan_reports"
unset TSAN_OPTIONS

# The fuzz targets, briefly (FUZZ_SECONDS each, default 20; README: long runs).
run bash scripts/fuzz.sh

# The failed steps again at the end, where a shortened log still shows them.
if [ "${#failed[@]}" -ne 0 ]; then
  printf 'FAILED: %s\n' "${failed[@]}"
  echo "${#failed[@]} test step(s) failed"
  exit 1
fi
echo "all test steps passed"
