# Sourced by scripts that run a build in the background.

# stop_tree PID: ends a background job and every process it started.
stop_tree() {
  local child
  for child in $(pgrep -P "$1" 2>/dev/null); do stop_tree "$child"; done
  kill "$1" 2>/dev/null || true
}
