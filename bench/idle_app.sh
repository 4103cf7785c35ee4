#!/usr/bin/env bash
# The application at rest, started as a user starts it: signed in to a
# devservice on the development port, its tab on the screen. Run by bench/run
# inside a private network, bus, keyring and display (with-private-net,
# with-secret-service, with-xvfb). Prints one line:
#   app_cpu_ms=N app_rss_kib=N minimal_rss_kib=N
# the application's user+system time over 30 s of rest that begin 30 s after
# its start, its resident memory at the end, and the resident memory of the
# minimal Qt Quick window with a tray icon, started the same way, 60 s in.
#
#   idle_app.sh BUILD_DIR
set -euo pipefail
build=$1
app=$build/Dropvane/dropvane
devservice=$build/devservice/dropvane-devservice
seed=$build/bench/dropvane-bench-seed
minimal=$build/bench/dropvane-bench-minimal-window
port=8787
readonly SETTLE_SECONDS=30 REST_SECONDS=30 OPEN_SETTLE_SECONDS=3

say() { echo "idle_app.sh: $*" >&2; }
# shellcheck source=/dev/null
source "$(dirname "$0")/../tests/support/scratch.sh"
scratch idle
# user+system time of a process in ms (clock ticks of 10 ms).
cpu_ms() { awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) * 1000 / hz }' "/proc/$1/stat"; }
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
# Whether a 34 x 200 window (the tab) is mapped on the display.
tab_shown() { xwininfo -root -tree 2>/dev/null | grep -q ' 34x200+'; }

private_home
export QT_QPA_PLATFORM=xcb

# --record logs request lines, so the application's signed-in requests can be seen.
"$devservice" --port $port --data "$work/data" --seed --record >"$work/devservice.log" 2>&1 &
pids+=($!)
wait_for 10 curl -fsS -o /dev/null "http://127.0.0.1:$port/auth/native?callback=dropvaneapp://callback" 2>/dev/null || {
  say "the devservice did not come up on port $port"
  exit 1
}
# Signed in as the browser would do it; the token is never printed.
sign_in_first_user $port "$seed" || {
  say "could not sign the demo user in"
  exit 1
}
unset token

"$app" >"$work/app.log" 2>&1 &
app_pid=$!
pids+=($app_pid)
wait_for 20 tab_shown || {
  say "the application showed no tab: $(tail -n 3 "$work/app.log")"
  exit 1
}
sleep "$SETTLE_SECONDS"
kill -0 "$app_pid" 2>/dev/null || { say "the application ended"; exit 1; }
# Restored with its token, the session asks for the profile and the spaces.
grep -q 'GET /api/v1/spaces' "$work/devservice.log" || {
  say "the application did not sign in: no spaces request reached the devservice"
  exit 1
}
before=$(cpu_ms "$app_pid")
sleep "$REST_SECONDS"
after=$(cpu_ms "$app_pid")
app_rss=$(rss_kib "$app_pid")

# A click on the tab opens the dropper; the pointer then rests on the inbox
# button near its bottom, hovered (its shadow drawn), while nothing else moves.
read -r dock tab_x tab_y < <(xwininfo -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) .* 34x200+\([0-9]*\)+\([0-9]*\).*/\1 \2 \3/p' | head -n 1)
xdotool mousemove $((tab_x + 17)) $((tab_y + 100)) click 1
dock_geometry() { xwininfo -id "$dock" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } /Width:/ { w = $NF } /Height:/ { h = $NF } END { print w, h, x, y }'; }
dropper_shown() { [[ $(dock_geometry) != "34 200 "* ]]; }
wait_for 10 dropper_shown || { say "a click on the tab did not open the dropper"; exit 1; }
sleep "$OPEN_SETTLE_SECONDS"
read -r card_w card_h card_x card_y < <(dock_geometry)
xdotool mousemove $((card_x + card_w / 2)) $((card_y + card_h - 40))
sleep "$OPEN_SETTLE_SECONDS"
before_open=$(cpu_ms "$app_pid")
sleep "$REST_SECONDS"
after_open=$(cpu_ms "$app_pid")
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true

"$minimal" >"$work/minimal.log" 2>&1 &
minimal_pid=$!
pids+=($minimal_pid)
wait_for 20 tab_shown || { say "the minimal window did not show"; exit 1; }
sleep $((SETTLE_SECONDS + REST_SECONDS))
minimal_rss=$(rss_kib "$minimal_pid")

echo "app_cpu_ms=$(awk -v a="$before" -v b="$after" 'BEGIN { print b - a }') app_rss_kib=$app_rss" \
  "open_cpu_ms=$(awk -v a="$before_open" -v b="$after_open" 'BEGIN { print b - a }') minimal_rss_kib=$minimal_rss"
