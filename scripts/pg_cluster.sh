#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for the tests (Debian's postgresql
# package): initdb in a folder of its own as an unprivileged user, reachable
# only by a unix socket in that folder, made for speed (no fsync).
#
#   scripts/pg_cluster.sh start DIR   starts it; prints its libpq connection
#                                     string (without a dbname)
#   scripts/pg_cluster.sh stop DIR    stops it and removes DIR
set -euo pipefail

usage() { echo "usage: $0 start|stop DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
action=$1
dir=$2
user=talerwerk-pg
role=talerwerk

# initdb and pg_ctl are not on PATH in Debian: the newest installed version.
pg_bin() {
  if command -v pg_ctl >/dev/null 2>&1 && command -v initdb >/dev/null 2>&1; then
    dirname "$(command -v pg_ctl)"
    return
  fi
  local found
  found=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  [ -n "$found" ] && [ -x "$found/initdb" ] || { echo "PostgreSQL's initdb not found (apt-get install postgresql)" >&2; exit 1; }
  echo "$found"
}

# PostgreSQL refuses to run as root: then an unprivileged system user runs it.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u "$user" -- "$@"
  else
    "$@"
  fi
}

case "$action" in
  start)
    bin=$(pg_bin)
    if [ "$(id -u)" -eq 0 ] && ! id "$user" >/dev/null 2>&1; then
      useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
    fi
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    [ "$(id -u)" -eq 0 ] && chown "$user" "$dir"
    as_owner "$bin/initdb" -D "$dir/data" -U "$role" -A trust --encoding=UTF8 --locale=C \
      --no-sync >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -s \
      -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c fsync=off \
          -c synchronous_commit=off -c full_page_writes=off -c max_connections=400 \
          -c shared_buffers=64MB" start >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
    echo "host=$dir user=$role"
    ;;
  stop)
    if [ -d "$dir/data" ]; then
      as_owner "$(pg_bin)/pg_ctl" -D "$dir/data" -m immediate -w -s stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
    ;;
  *) usage ;;
esac
