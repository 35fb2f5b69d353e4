# Shared by the bench scripts (sourced, not run): the binary, a temporary
# work folder, a server started in it, wrk runs read through a Lua report,
# and one trap that stops everything started here.

bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_root=$(cd "$bench_dir/.." && pwd)
cores=$(nproc)
work=$(mktemp -d "${TMPDIR:-/tmp}/talerwerk-bench.XXXXXX")
started_pids=()

bench_cleanup() {
  local pid
  for pid in "${started_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${started_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap bench_cleanup EXIT
trap 'exit 130' INT TERM

# The server binary: $TALERWERK_BIN, or an optimised build kept in build-bench.
bench_binary() {
  if [ -n "${TALERWERK_BIN:-}" ]; then
    echo "$TALERWERK_BIN"
    return
  fi
  bash "$repo_root/scripts/build.sh" "$repo_root/build-bench" -DTALERWERK_TESTS=OFF >&2
  echo "$repo_root/build-bench/talerwerk"
}

free_port() {
  node -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => {
    console.log(s.address().port); s.close(); });'
}

wait_for_port() {  # wait_for_port PORT PID
  local i
  for i in $(seq 1 200); do
    if ! kill -0 "$2" 2>/dev/null; then
      echo "the process $2 ended before port $1 opened" >&2
      return 1
    fi
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  echo "port $1 did not open" >&2
  return 1
}

# start_talerwerk PORT [YAML]: runs the server in $work/server with its own
# config (YAML lines appended) and database; sets tw_pid. The request log goes to /dev/null, as nginx's
# access log is off in the comparison.
start_talerwerk() {
  local port=$1 binary
  binary=$(bench_binary)
  mkdir -p "$work/server"
  # The stylesheet and scripts the pages link, as a deployment has them.
  ln -sfn "$repo_root/static" "$work/server/static"
  printf 'server:\n  port: %s\nsession:\n  secret: bench-secret\n%s' "$port" "${2:-}" >"$work/server/config.yaml"
  (cd "$work/server" &&
    exec env -u SERVER.PORT -u SERVER.HOST -u DATABASE.TYPE -u DATABASE.PATH -u SESSION.SECRET -u RECURRENCE.BOOKING \
      "$binary" >/dev/null 2>"$work/server/stderr.log") &
  tw_pid=$!
  started_pids+=("$tw_pid")
  wait_for_port "$port" "$tw_pid"
}

# Reads response headers on stdin and prints the session cookie's name=value
# (other cookies, such as the known-device one, are left out).
session_cookie() {
  tr -d '\r' | awk 'tolower($1) == "set-cookie:" && $2 ~ /^user-session=/ { print $2 }' | cut -d';' -f1
}

wrk_threads() {
  [ "$cores" -lt 4 ] && echo "$cores" || echo 4
}

# CPU time (user and system, in seconds) used so far by the processes given.
cpu_seconds() {
  local pid ticks=0 t
  for pid in "$@"; do
    # Fields 14 and 15 of the stat line; the name in parentheses may hold blanks.
    t=$(sed -e 's/.*) //' "/proc/$pid/stat" | awk '{ print $12 + $13 }')
    ticks=$((ticks + t))
  done
  awk -v t="$ticks" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.2f", t / hz }'
}

# run_wrk URL CONNECTIONS SECONDS [PID...]: prints "req_per_s p50_ms p99_ms
# errors cores", errors being connect, read, write, time-out and non-2xx
# answers together, and cores the CPU time of the PIDs over the run's time
# (how many cores the server kept busy; 0 without PIDs).
run_wrk() {
  local url=$1 conns=$2 seconds=$3 threads out before after
  shift 3
  threads=$(wrk_threads)
  before=$(cpu_seconds "$@")
  out=$(wrk -t"$threads" -c"$conns" -d"${seconds}s" --latency -s "$bench_dir/wrk_report.lua" "$url")
  after=$(cpu_seconds "$@")
  echo "$out" >>"$work/wrk.log"
  echo "$out" | awk -v cpu="$(awk -v a="$after" -v b="$before" -v s="$seconds" \
    'BEGIN { printf "%.1f", (a - b) / s }')" '/^RESULT/ { print $2, $3, $4, $5, cpu }'
}

# ratio A B: A / B with two decimals.
ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "n/a"; else printf "%.2f", a / b }'
}

# meets A OP B: "yes" or "NO" for the comparison A OP B (OP: >= or <=).
meets() {
  awk -v a="$1" -v b="$3" -v op="$2" 'BEGIN {
    ok = (op == ">=") ? (a >= b) : (a <= b); print ok ? "yes" : "NO" }'
}

# One line on the machine, since other load on it moves every figure.
machine_note() {
  echo "machine: $cores cores, load average $(cut -d' ' -f1-3 /proc/loadavg) before the run"
}
