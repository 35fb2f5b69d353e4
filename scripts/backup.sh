#!/usr/bin/env bash
# Copies a running Talerwerk database safely: backup.sh DATABASE COPY
#
# VACUUM INTO reads one consistent snapshot through SQLite itself, so the
# server may keep writing meanwhile (a plain copy of the file would miss what
# still sits in its -wal file, or catch a half-written page). The copy is
# checked with PRAGMA integrity_check and only then moved to COPY.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 DATABASE COPY" >&2
  exit 2
fi
source=$1
target=$2
[ -f "$source" ] || { echo "$0: no database at $source" >&2; exit 1; }
[ -e "$target" ] && { echo "$0: $target exists already" >&2; exit 1; }

# The copy's name is written into a statement as a literal: refuse the one
# character that could end it.
case "$target" in
  *"'"* | *$'\n'*) echo "$0: the copy's name may not hold a quote or a line break" >&2; exit 1 ;;
esac

partial="$target.partial"
rm -f "$partial"
trap 'rm -f "$partial"' EXIT
sqlite3 -batch "$source" ".timeout 10000" "VACUUM INTO '$partial'"
check=$(sqlite3 -batch "$partial" "PRAGMA integrity_check")
if [ "$check" != ok ]; then
  echo "$0: the copy fails its integrity check: $check" >&2
  exit 1
fi
mv "$partial" "$target"
trap - EXIT
echo "$target"
