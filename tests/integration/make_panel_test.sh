#!/usr/bin/env bash
# scripts/make-panel brings an existing panel folder up to date: every
# program and library it lays from the build replaces what the folder held
# (an older program, changed or newer than the build's, among them), and the
# folder's settings stay as they are.
#   make_panel_test.sh BUILD_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "$1")
root=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-make-panel-XXXXXX")
trap 'rm -rf "$root"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

"$top/scripts/make-panel" "$build" "$root" >/dev/null
printf 'RS485Comport=3\r\n' >"$root/Flash/Config/main.cfg"
files=()
for f in "$root"/Flash/*.exe "$root"/Flash/*.dll; do files+=("${f##*/}"); done
((${#files[@]} >= 6)) || fail "the panel folder holds only ${files[*]}"
# An older build's files: other bytes, one with an older and one with a
# newer time than the build's.
newer=1
for name in "${files[@]}"; do
  printf 'an older %s\n' "$name" >"$root/Flash/$name"
  if ((newer)); then touch -d '+1 hour' "$root/Flash/$name"; else touch -d '2020-01-01' "$root/Flash/$name"; fi
  newer=$((1 - newer))
done
"$top/scripts/make-panel" "$build" "$root" >/dev/null
for name in "${files[@]}"; do
  # The build's own file: in its Flash folder, the FTP server in its folder.
  built=$build/Flash/$name
  [[ -f "$built" ]] || built=$(find "$build" -path "$build/test-panels" -prune -o -name "$name" -type f -print | head -n1)
  [[ -n "$built" ]] || fail "$name is not in the build"
  cmp -s "$built" "$root/Flash/$name" || fail "$name is not the build's"
  [[ -x "$root/Flash/$name" || "$name" == *.dll ]] || fail "$name cannot be run"
done
[[ "$(cat "$root/Flash/Config/main.cfg")" == $'RS485Comport=3\r' ]] || fail "the settings were changed"
echo "passed: ${#files[@]} files brought up to date"
