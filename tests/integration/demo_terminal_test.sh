#!/usr/bin/env bash
# The demo as its user meets it: scripts/run-demo typed into an interactive
# shell on a real terminal (tmux), its panel in an SDL window on a virtual X
# display, touched through the display's pointer. "Save data & shutdown" in
# the user menu, then Restart on the shutdown screen: the demo goes on with
# the restarted main program, which finds the simulated installation again.
# Then Ctrl-C on the terminal, twice: the panel's programs end before the
# bus (the main program's trace has no serial error) and cleanly (no
# invalid-shutdown marker is left for the next start), and nothing the demo
# started runs on.
# The service access code it provisions is kept hashed, as the login checks it.
#   demo_terminal_test.sh BUILD_DIR   (exit 77: tmux, Xvfb or Python missing)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
for tool in tmux Xvfb python3; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done

work=$(mktemp -d /tmp/ostrel-demo-test-XXXXXX)
rm -f "$build/demo_terminal_failed.png"
root=$work/panel
socket=ostrel-demo-test-$$
xvfb= sim= session=
fail() {
  echo "FAILED: $*" >&2
  # What the screen showed, kept beside the test's build for a look.
  if [[ -n "${DISPLAY:-}" ]] && python3 "$here/xscreen.py" shot "$build/demo_terminal_failed.png" 2>/dev/null; then
    echo "--- the screen: $build/demo_terminal_failed.png" >&2
  fi
  echo "--- the demo's output:" >&2
  cat "$work/demo.out" >&2 2>/dev/null || true
  echo "--- the terminal:" >&2
  tmux -L "$socket" capture-pane -p -t demo >&2 2>/dev/null || true
  exit 1
}
# What a failed run leaves is ended too.
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  [[ -n "$session" ]] && kill -KILL -- "-$session" 2>/dev/null || true
  [[ -n "$sim" ]] && kill -KILL "$sim" 2>/dev/null || true
  [[ -n "$xvfb" ]] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A virtual display of the panel's size: each program's window lies at (0, 0).
exec 8>"$work/display"
Xvfb -displayfd 8 -screen 0 800x480x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
exec 8>&-
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
[[ -s "$work/display" ]] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"
screen() { python3 "$here/xscreen.py" "$@"; }

# await, window_pid and ended.
source "$here/demo_waits.sh"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
tmux -L "$socket" new-session -d -s demo -x 160 -y 40 "bash --norc --noprofile"
tmux -L "$socket" send-keys -t demo \
  "cd $top && DISPLAY=$DISPLAY OSTREL_ROOT=$root OSTREL_BUILD_DIR=$build OSTREL_FTP_PORT=$port" \
  " scripts/run-demo >$work/demo.out 2>&1; echo \$? >$work/demo.rc" Enter

await 90 window_pid Ostrel >/dev/null || fail "no main screen"
first=$(window_pid Ostrel)
demo=$(cat "$root/.run/run-demo.pid")
session=$(ps -o sid= -p "$first" | tr -d ' ')
sim=$(pgrep -P "$demo" -f ostrel-panel-sim) || fail "no simulated bus"
trace_of() { ls -t "$root"/StorageCard/LogFiles/Ostrel_*.log | head -n1; }

# Each touch waits until what it is meant for is drawn on the screen, as an
# operator waits for it: the main program lists its window while its splash
# still lies over the main screen, and a touch on the splash goes nowhere.
# The main screen is drawn once the person picture of the Basic level (picture
# 10016 of the panel's first picture library) is on it, inside the screen's
# one-pixel border, and the rest holds still.
screen wait-picture 580 10 "$root/Flash/OstrelBmps0.dll" 10016 60 || fail "the main screen was not drawn"
# The user menu behind the person picture, its last row "Save data & shutdown".
row=(275 333 250 45)
screen snap "${row[@]}" "$work/row.raw" 30 || fail "the main screen does not hold still"
screen click 606 36
# The user menu: its close button (picture 10303 of the fourth library) at
# its top right, and its rows drawn over the main screen.
screen wait-picture 498 81 "$root/Flash/OstrelBmps3.dll" 10303 20 || fail "the user menu did not open"
screen wait-change "${row[@]}" "$work/row.raw" 0.5 20 || fail "the user menu has no shutdown row"
screen click 400 355
await 30 window_pid OstrelShutdown.exe >/dev/null || fail "no shutdown screen"
await 30 ended "$first" || fail "the main program did not end"
sleep 1  # an operator's look at the screen; the demo looks 5 times a second
[[ ! -e "$work/demo.rc" ]] || fail "the demo ended with the main program"
# The shutdown screen's blue beside its Restart button, and the button drawn.
screen wait-colour 300 365 40 50 0000FF 30 || fail "the shutdown screen was not drawn"
screen snap 350 370 100 40 "$work/restart.raw" 30 || fail "the shutdown screen does not hold still"
screen click 400 390  # Restart
await 60 window_pid Ostrel "$first" >/dev/null || fail "the main program did not start again"
second=$(window_pid Ostrel "$first")
# A few seconds for the restarted program to find the installation (its
# trace, written when it ends, tells).
sleep 3
[[ ! -e "$work/demo.rc" ]] || fail "the demo ended after the restart"
kill -0 "$second" || fail "the restarted main program ended"

# An impatient second Ctrl-C while the demo ends changes nothing.
tmux -L "$socket" send-keys -t demo C-c
sleep 0.3
tmux -L "$socket" send-keys -t demo C-c
# Its end waits up to 5 s for the panel and 5 s for the bus, each in steps of
# a tenth of a second, which a loaded machine stretches.
if ! await 60 test -s "$work/demo.rc"; then
  fail "the demo did not end on Ctrl-C; still running: $(ps -o pid=,stat=,args= --sid "$session" || true)" \
    "$(ps -o pid=,stat=,args= -p "$demo,$sim" || true); the trace ends: $(tail -n5 "$(trace_of)" || true)"
fi
[[ "$(cat "$work/demo.rc")" == 130 ]] || fail "the demo ended with $(cat "$work/demo.rc")"
trace=$(trace_of)
grep -q 'END_SIGNAL' "$trace" || fail "the restarted main program did not end on its signal: $(tail -n3 "$trace")"
grep -q BACKPLANE_FOUND "$trace" || fail "the restarted main program found no backplane: $(tail -n5 "$trace")"
if grep -E 'OnSerialMsg|CE_IOE|Unable to open the serial port' "$trace"; then
  fail "the bus ended before the main program"
fi
[[ ! -e "$root/StorageCard/HMILOCK.TXT" ]] || fail "the invalid-shutdown marker stayed"
# Ended programs whose parent is gone may show a moment as zombies.
session_left() { ps -o stat=,pid=,args= --sid "$session" | awk '$1 !~ /^Z/' || true; }
[[ -z "$(session_left)" ]] || fail "the panel's programs run on: $(session_left)"
ended "$sim" || fail "the simulated bus runs on"
# The service access code the demo provisions (and its start message names)
# is kept hashed, as the login verifies it, and the panel's runs kept it.
grep -q 'access code "servicing"' "$work/demo.out" || fail "the demo does not name its service access code"
python3 - "$root/Flash/Config/service.cfg" <<'PY' || fail "service.cfg holds no hash of the demo's service access code"
import ctypes, sys
sodium = ctypes.CDLL("libsodium.so.23")
sodium.sodium_init()
codes = dict(l.rstrip("\r\n").split("=", 1) for l in open(sys.argv[1], encoding="ascii") if "=" in l)
stored = codes.get("ServiceAccessCode", "").encode()
ok = stored.startswith(b"$argon2") and sodium.crypto_pwhash_str_verify(stored, b"servicing", 9) == 0
sys.exit(0 if ok and sodium.crypto_pwhash_str_verify(stored, b"servicinh", 9) != 0 else 1)
PY
echo "passed"
