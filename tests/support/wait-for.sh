# Sourced by the shell tests and scripts: wait_for SECONDS COMMAND [ARGS...]
# polls COMMAND every 50 ms until it succeeds; fails after SECONDS.
wait_for() {
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 20))); do
    if "$@"; then return 0; fi
    sleep 0.05
  done
  return 1
}
