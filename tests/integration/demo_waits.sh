# The waits of the tests that run the demo, sourced by them: for a command
# to succeed, for a window of the panel folder $root, for a process to end.
# Waits up to $1 seconds for the command after it to succeed.
await() {
  local seconds=$1; shift
  for _ in $(seq $((seconds * 10))); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
# The process of a shown window with the title $1 (the panel's list of
# windows, under $root), other than process $2; empty while there is none.
window_pid() {
  local f
  for f in "$root"/.run/windows/*-*; do
    [[ -f "$f" && "$(sed -n 2p "$f" 2>/dev/null)" == "$1" ]] || continue
    local p=${f##*/}
    p=${p%%-*}
    [[ "$p" != "${2:-}" ]] && kill -0 "$p" 2>/dev/null && { echo "$p"; return 0; }
  done
  return 1
}
ended() { ! kill -0 "$1" 2>/dev/null; }
