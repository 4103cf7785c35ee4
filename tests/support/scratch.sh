# Sourced by the shell tests and benchmarks that run the real application.
#   scratch NAME   makes the scratch folder $work (removed at exit) and the
#                  array pids (killed at exit); fail MESSAGE prints the logs
#                  in $work and exits 1; wait_for comes along.
#   private_home   points HOME and the XDG folders into $work, so nothing
#                  touches the user's own settings.
#   runs PATTERN   counts this test's runs of the programs matching PATTERN.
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

# How many runs of programs whose command line matches PATTERN have this
# test's HOME: other tests may run the same programs at once. A match whose
# parent also matches is no second run: in the sanitizer build, LeakSanitizer's
# check at exit runs in such a clone, which shows its parent's command line.
runs() { # PATTERN
  local n=0 pid parent
  local -a matched
  mapfile -t matched < <(pgrep -f "$1" || true)
  for pid in "${matched[@]}"; do
    grep -qzx "HOME=$HOME" "/proc/$pid/environ" 2>/dev/null || continue
    parent=$(awk '/^PPid:/ { print $2 }' "/proc/$pid/status" 2>/dev/null) || continue
    [[ " ${matched[*]} " == *" $parent "* ]] && continue
    n=$((n + 1))
  done
  echo $n
}

private_home() {
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
  export XDG_CACHE_HOME="$work/home/.cache"
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
}

# Signs the devservice's first listed user in on PORT as a browser would, and
# stores the account with the SEED program. The token is left in $token for
# callers that look for it in logs; it goes to curl by header file, never on
# a command line. Says what failed and returns 1.
sign_in_first_user() { # PORT SEED
  local port=$1 seed=$2 page user_id location profile email name
  page=$(curl -fsS "http://127.0.0.1:$port/auth/native?callback=dropvaneapp://callback") || {
    echo "the sign-in page did not answer" >&2
    return 1
  }
  user_id=$(grep -o 'name="user_id" value="[0-9]*"' <<<"$page" | head -n1 | tr -dc '0-9')
  location=$(curl -sS -o /dev/null -w '%{redirect_url}' \
    --data-urlencode "callback=dropvaneapp://callback" --data-urlencode "user_id=$user_id" \
    "http://127.0.0.1:$port/auth/native")
  token=${location#*token=}
  if [[ -z $user_id || -z $token || $token == "$location" ]]; then
    echo "the sign-in page issued no token" >&2
    return 1
  fi
  profile=$(curl -fsS -H @<(printf 'Authorization: Bearer %s\n' "$token") "http://127.0.0.1:$port/api/v1/user")
  email=$(python3 -c 'import json,sys; print(json.load(sys.stdin)["user"]["email"])' <<<"$profile")
  name=$(python3 -c 'import json,sys; print(json.load(sys.stdin)["user"]["name"])' <<<"$profile")
  printf '%s\n' "$token" | "$seed" "$user_id" "$name" "$email" || {
    echo "could not store the account" >&2
    return 1
  }
}
