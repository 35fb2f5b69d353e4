#!/usr/bin/env bash
# Rebuilds the page assets kept in the repository: the stylesheet from the
# classes that src/views and static/js name (Tailwind CLI, assets/app.css) and
# Chart.js from its npm package, each under a name carrying its content hash,
# and src/views/asset_paths.h, the one place the pages take those names from.
# Run it after adding or changing classes; running it again changes nothing.
#   build-assets.sh          write the files
#   build-assets.sh --check  only compare: fails when the committed files are
#                            not what a rebuild gives
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
[ "${1:-}" = "--check" ] && check=1

# npm ci again whenever the lock file changed since the last install.
stamp=assets/node_modules/.installed-lock.json
if ! cmp -s assets/package-lock.json "$stamp"; then
  (cd assets && npm ci --no-audit --no-fund --loglevel=error)
  cp assets/package-lock.json "$stamp"
fi

out=$(mktemp -d "${TMPDIR:-/tmp}/talerwerk-assets.XXXXXX")
trap 'rm -rf "$out"' EXIT

assets/node_modules/.bin/tailwindcss -i assets/app.css -o "$out/app.css" --minify 2>"$out/tailwind.log" || {
  cat "$out/tailwind.log" >&2
  exit 1
}
# The UMD build as published, byte for byte (the file jsDelivr serves too).
cp assets/node_modules/chart.js/dist/chart.umd.js "$out/chart.umd.js"

hash() { sha256sum "$1" | cut -c1-12; }
css_name="app.$(hash "$out/app.css").css"
chart_name="chart.$(hash "$out/chart.umd.js").umd.js"

cat >"$out/asset_paths.h" <<EOF
#pragma once
// Written by scripts/build-assets.sh: the file names under /static that the
// pages link, with their content hash. Run the script instead of editing.

#include <string_view>

namespace talerwerk::views {

inline constexpr std::string_view kStylesheetPath = "/static/css/$css_name";
inline constexpr std::string_view kChartScriptPath = "/static/vendor/$chart_name";

}  // namespace talerwerk::views
EOF

# "want:have" pairs; a stale file of the same kind next to them counts too.
targets=("$out/app.css:static/css/$css_name" "$out/chart.umd.js:static/vendor/$chart_name"
  "$out/asset_paths.h:src/views/asset_paths.h")
stale=()
for f in static/css/app.*.css static/vendor/chart.*.umd.js; do
  [ -e "$f" ] || continue
  [ "$f" = "static/css/$css_name" ] || [ "$f" = "static/vendor/$chart_name" ] || stale+=("$f")
done

if [ "$check" = 1 ]; then
  differ=()
  for t in "${targets[@]}"; do
    cmp -s "${t%%:*}" "${t#*:}" || differ+=("${t#*:}")
  done
  differ+=("${stale[@]}")
  if [ ${#differ[@]} -gt 0 ]; then
    echo "page assets out of date (${differ[*]}): run scripts/build-assets.sh and commit the result" >&2
    exit 1
  fi
  echo "page assets up to date: $css_name, $chart_name"
  exit 0
fi

mkdir -p static/css static/vendor
[ ${#stale[@]} -eq 0 ] || rm -f "${stale[@]}"
for t in "${targets[@]}"; do
  # Unchanged files keep their time, so neither make nor a browser sees news.
  cmp -s "${t%%:*}" "${t#*:}" || cp "${t%%:*}" "${t#*:}"
done
echo "wrote static/css/$css_name, static/vendor/$chart_name, src/views/asset_paths.h"
