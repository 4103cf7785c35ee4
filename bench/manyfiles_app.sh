#!/usr/bin/env bash
# A folder of many small documents handed to the running application (bench
# build, signed in to a devservice on the development port), as "Add to
# Dropvane" on a folder does, against one `curl --parallel --parallel-max 3`
# process sending the same files to the same devservice. Run by bench/run
# inside a private network, bus, keyring and display (with-private-net,
# with-secret-service, with-xvfb). For each size and round, both sides in
# turns (the first alternating), prints one line per run:
#   side=ours|curl files=N ms=N [cpu_ms=N]
# ours: from the hand-over until the devservice holds all N, and the
# application's user+system time meanwhile; curl: its whole process.
#
#   manyfiles_app.sh BUILD_DIR ROUNDS BYTES N...
set -euo pipefail
build=$1
rounds=$2
bytes=$3
shift 3
sizes=("$@")
app=$build/Dropvane/dropvane
devservice=$build/devservice/dropvane-devservice
seed=$build/bench/dropvane-bench-seed
port=8787
readonly STORE_TIMEOUT_S=180

say() { echo "manyfiles_app.sh: $*" >&2; }
# shellcheck source=/dev/null
source "$(dirname "$0")/../tests/support/scratch.sh"
scratch manyfiles
cpu_ms() { awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) * 1000 / hz }' "/proc/$1/stat"; }
tab_shown() { xwininfo -root -tree 2>/dev/null | grep -q ' 34x200+'; }
stored() { find "$work/data/uploads" -type f 2>/dev/null | wc -l; }
clear_uploads() { find "$work/data/uploads" "$work/data/chunks" -mindepth 1 -delete 2>/dev/null || true; }

private_home
export QT_QPA_PLATFORM=xcb

"$devservice" --port $port --data "$work/data" --seed >"$work/devservice.log" 2>&1 &
pids+=($!)
wait_for 10 curl -fsS -o /dev/null "http://127.0.0.1:$port/auth/native?callback=dropvaneapp://callback" 2>/dev/null || {
  say "the devservice did not come up on port $port"
  exit 1
}
# Signed in as the browser would do it; the token is never printed, and
# curl reads it from a header file of its own.
sign_in_first_user $port "$seed" || {
  say "could not sign the demo user in"
  exit 1
}
(umask 077 && printf 'Authorization: Bearer %s\n' "$token" >"$work/auth-header")
unset token
# curl names the space the application picks (the active one it may upload
# to, or else the first), so both sides send the same requests.
space_id=$(curl -fsS -H @"$work/auth-header" "http://127.0.0.1:$port/api/v1/spaces" | python3 -c 'import json, sys
spaces = [s for s in json.load(sys.stdin)["spaces"] if s["can_upload"]]
chosen = [s for s in spaces if s["active"]] or spaces
print(chosen[0]["id"] if chosen else "")')
[[ -n $space_id ]] || {
  say "the demo user has no space to upload to"
  exit 1
}

# A fresh application for every run, so that no run inherits the rows of another.
app_pid=""
start_app() {
  "$app" >>"$work/app.log" 2>&1 &
  app_pid=$!
  pids+=("$app_pid")
  wait_for 20 tab_shown || {
    say "the application showed no tab: $(tail -n 3 "$work/app.log")"
    exit 1
  }
  sleep 2 # the session's first requests
}
stop_app() {
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  wait_for 10 bash -c '! xwininfo -root -tree 2>/dev/null | grep -q " 34x200+"' || true
}

# The same folder for both sides: the PDF header, then filler up to the size.
make_folder() { # N
  local dir="$work/folder-$1" i
  mkdir "$dir"
  {
    printf '%%PDF-1.4\n'
    head -c $((bytes - 9)) /dev/zero | tr '\0' x
  } >"$dir/doc-00000.pdf"
  # One process writes them all: a copy per file would start thousands.
  for ((i = 1; i < $1; i++)); do printf '%s/doc-%05d.pdf\n' "$dir" "$i"; done |
    python3 -c 'import sys
data = open(sys.argv[1], "rb").read()
for name in sys.stdin.read().splitlines():
    with open(name, "wb") as f:
        f.write(data)' "$dir/doc-00000.pdf"
  # One transfer per file; the token only in the header file.
  local f first=1
  for f in "$dir"/*.pdf; do
    ((first)) || printf 'next\n'
    first=0
    printf 'url = "http://127.0.0.1:%s/api/v1/uploads"\nheader = "@%s"\nheader = "Accept: application/json"\n' \
      "$port" "$work/auth-header"
    printf 'header = "Expect:"\nform = "file=@%s;type=application/pdf"\nform = "space_id=%s"\n' "$f" "$space_id"
    printf 'output = "/dev/null"\n'
    printf 'write-out = "%%{http_code}\\n"\nnoproxy = "*"\n'
  done >"$work/folder-$1.curl"
}

run_ours() { # N
  local t0 t1 c0 c1 count
  start_app
  c0=$(cpu_ms "$app_pid")
  t0=${EPOCHREALTIME/./}
  gdbus call --session --dest app.dropvane.DropvaneApp --object-path /app/dropvane/DropvaneApp \
    --method org.freedesktop.Application.ActivateAction add-files "[<['$work/folder-$1']>]" '{}' >/dev/null
  local deadline=$((SECONDS + STORE_TIMEOUT_S))
  while count=$(stored) && ((count < $1)); do
    ((SECONDS < deadline)) || { say "ours: $count of $1 stored after ${STORE_TIMEOUT_S} s"; exit 1; }
    sleep 0.05
  done
  t1=${EPOCHREALTIME/./}
  c1=$(cpu_ms "$app_pid")
  kill -0 "$app_pid" 2>/dev/null || { say "the application ended"; exit 1; }
  echo "side=ours files=$1 ms=$(((t1 - t0) / 1000)) cpu_ms=$(awk -v a="$c0" -v b="$c1" 'BEGIN { print b - a }')"
  stop_app
}

run_curl() { # N
  local t0 t1 ok
  t0=${EPOCHREALTIME/./}
  curl -sS --parallel --parallel-max 3 --config "$work/folder-$1.curl" >"$work/curl.out" 2>"$work/curl.log" || {
    say "curl: $(head -n 1 "$work/curl.log")"
    exit 1
  }
  t1=${EPOCHREALTIME/./}
  ok=$(grep -c '^201$' "$work/curl.out" || true)
  ((ok == $1)) || { say "curl: $ok of $1 stored"; exit 1; }
  echo "side=curl files=$1 ms=$(((t1 - t0) / 1000))"
}

for n in "${sizes[@]}"; do make_folder "$n"; done
for ((round = 1; round <= rounds; round++)); do
  for n in "${sizes[@]}"; do
    if ((round % 2 == 1)); then sides=(ours curl); else sides=(curl ours); fi
    for side in "${sides[@]}"; do
      clear_uploads
      "run_$side" "$n"
    done
  done
done
clear_uploads
# Both sides' uploads were filed in the space, so the devservice did the same work for each.
if grep -q 'could not be listed' "$work/devservice.log"; then
  say "the devservice could not list some uploads in their space: $(grep -c 'could not be listed' "$work/devservice.log")"
  exit 1
fi
