#!/usr/bin/env bash
# 200 files handed from dropvane-handoff to the running application, as one
# click on a large selection in a file manager does. Run by bench/run inside a
# private bus and display (with-private-bus, with-xvfb). Prints one line:
#   handover_ms=N,N,... peak_processes=N
# the wall time from starting dropvane-handoff until it returns, per run (it
# waits for the application's answer, which goes out once all files are in
# its queue), and the most processes of either program seen at once.
#
#   handover_app.sh BUILD_DIR RUNS
set -euo pipefail
build=$1
runs=$2
app=$build/Dropvane/dropvane
handoff=$build/FinderHandoff/dropvane-handoff
readonly FILES=200

say() { echo "handover_app.sh: $*" >&2; }
# shellcheck source=/dev/null
source "$(dirname "$0")/../tests/support/scratch.sh"
scratch handover-bench
private_home
export QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software LC_ALL=C

for program in "$app" "$handoff"; do
  [[ -x $program ]] || { say "$program is not built"; exit 1; }
done
owner() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetNameOwner string:app.dropvane.DropvaneApp >/dev/null 2>&1
}
"$app" >"$work/app.log" 2>&1 &
app_pid=$!
pids+=($app_pid)
wait_for 30 owner || { say "the application did not take its name"; exit 1; }

sampler() { # the peak number of both programs' processes until $work/stop exists
  local peak=0 n
  while [[ ! -e $work/stop ]]; do
    n=0
    # Only this run's processes, found by their private HOME.
    for pid in $(pgrep -f "^($app|$handoff)( |\$)" || true); do
      if grep -qzx "HOME=$HOME" "/proc/$pid/environ" 2>/dev/null; then n=$((n + 1)); fi
    done
    ((n > peak)) && peak=$n
    echo "$peak" >"$work/peak"
    sleep 0.005
  done
}

times=()
peak=0
for run in $(seq "$runs"); do
  mkdir -p "$work/files-$run"
  files=()
  for i in $(seq -w 1 $FILES); do
    f="$work/files-$run/Scan $i.pdf"
    printf '%%PDF-1.4\n%s\n' "$run $i" >"$f"
    files+=("$f")
  done
  rm -f "$work/stop"
  sampler &
  sampler_pid=$!
  t0=${EPOCHREALTIME/./}
  if ! "$handoff" "${files[@]}" >"$work/handoff.log" 2>&1; then
    say "dropvane-handoff failed: $(head -n 1 "$work/handoff.log")"
    touch "$work/stop"
    exit 1
  fi
  t1=${EPOCHREALTIME/./}
  touch "$work/stop"
  wait "$sampler_pid" || true
  kill -0 "$app_pid" 2>/dev/null || { say "the application ended"; exit 1; }
  times+=("$(awk "BEGIN { printf \"%.1f\", ($t1 - $t0) / 1000 }")")
  run_peak=$(cat "$work/peak")
  ((run_peak > peak)) && peak=$run_peak
done
IFS=,
echo "handover_ms=${times[*]} peak_processes=$peak"
