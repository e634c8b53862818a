#!/usr/bin/env bash
# The demo when its main program dies: scripts/run-demo headless, its
# Ostrel.exe ended by a signal once the main screen is up. SIGKILL: the demo
# says that the main program (by name and process) ended without ending
# cleanly, killed or crashed, and exits 1; SIGTERM: that it ended on a signal
# with its logs written out, and exits 0. Either way the demo then ends by
# itself and leaves nothing running: no program of the panel, no simulated
# installation.
#   demo_main_ends_test.sh BUILD_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "$1")

work=$(mktemp -d /tmp/ostrel-demo-ends-XXXXXX)
root=$work/panel
demo= session= sim=
fail() {
  echo "FAILED: $*" >&2
  echo "--- the demo's output:" >&2
  cat "$work/demo.out" >&2 2>/dev/null || true
  exit 1
}
cleanup() {
  [[ -n "$demo" ]] && kill -KILL "$demo" 2>/dev/null || true
  [[ -n "$session" ]] && kill -KILL -- "-$session" 2>/dev/null || true
  [[ -n "$sim" ]] && kill -KILL "$sim" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# await, window_pid and ended.
source "$(dirname "$0")/demo_waits.sh"
# Ended programs whose parent is gone may show a moment as zombies.
session_left() { ps -o stat=,pid=,args= --sid "$session" | awk '$1 !~ /^Z/' || true; }

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# signal, the demo's exit status, what the demo says of the main program's end
cases=(
  "KILL|1|ended without ending cleanly (killed or crashed)"
  "TERM|0|ended on a signal or on its own, its logs written out"
)
for c in "${cases[@]}"; do
  IFS='|' read -r signal status said <<<"$c"
  env -u DISPLAY -u WAYLAND_DISPLAY OSTREL_ROOT="$root" OSTREL_BUILD_DIR="$build" OSTREL_FTP_PORT="$port" \
    "$top/scripts/run-demo" >"$work/demo.out" 2>&1 &
  demo=$!
  await 90 window_pid Ostrel >/dev/null || fail "SIG$signal: no main screen"
  main=$(window_pid Ostrel)
  session=$(ps -o sid= -p "$main" | tr -d ' ')
  sim=$(pgrep -P "$demo" -f ostrel-panel-sim) || fail "SIG$signal: no simulated bus"
  # An operator's look at the main screen: the demo looks for it 5 times a
  # second (a main program that ends before the demo saw it is one that did
  # not come up).
  sleep 2
  kill "-$signal" "$main"
  await 30 ended "$demo" || fail "SIG$signal: the demo runs on without its main program"
  rc=0
  wait "$demo" || rc=$?
  demo=
  [[ "$rc" == "$status" ]] || fail "SIG$signal: the demo exits $rc, not $status"
  grep -qF "run-demo: the main program Ostrel.exe (process $main) $said" "$work/demo.out" ||
    fail "SIG$signal: the demo does not say how its main program ended"
  grep -qF "Logs are in $root/StorageCard/LogFiles" "$work/demo.out" || fail "SIG$signal: no word of the logs"
  [[ -z "$(session_left)" ]] || fail "SIG$signal: the panel's programs run on: $(session_left)"
  ended "$sim" || fail "SIG$signal: the simulated bus runs on"
done
echo "passed"
