# The goals of a benchmark script, sourced by it: `report TEXT` prints a
# report's lines and counts in `misses` the goals they say were missed (an
# empty report, one that could not be made, counts as one); `judged NAME`
# ends the script with the verdict, exit 1 when a goal was missed.
misses=0
report() {
  if [[ -z "$1" ]]; then
    echo "  (a report could not be made: missed)"
    misses=$(( misses + 1 ))
    return
  fi
  printf '%s\n' "$1"
  misses=$(( misses + $(grep -c "missed" <<<"$1" || true) ))
}
judged() {
  if (( misses > 0 )); then
    echo "$1: goals missed: $misses"
    exit 1
  fi
  echo "$1: every goal met"
}
