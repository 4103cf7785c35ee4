# Sourced by the shell tests and benchmarks that run the real application.
#   scratch NAME   makes the scratch folder $work (removed at exit) and the
#                  array pids (killed at exit); fail MESSAGE prints the logs
#                  in $work and exits 1; wait_for comes along.
#   private_home   points HOME and the XDG folders into $work, so nothing
#                  touches the user's own settings.
# shellcheck source=/dev/null
source "$(dirname "${BASH_SOURCE[0]}")/wait-for.sh"

scratch() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/dropvane-$1.XXXXXX")
  pids=()
  trap scratch_cleanup EXIT
}

scratch_cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}

fail() {
  echo "FAIL: $*" >&2
  for log in "$work"/*.log; do
    [[ -e $log ]] || continue
    echo "--- $log" >&2
    tail -n 20 "$log" >&2 || true
  done
  exit 1
}

private_home() {
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
  export XDG_CACHE_HOME="$work/home/.cache"
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
}
