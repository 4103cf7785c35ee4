#!/usr/bin/env bash
# The hand-over channel with D-Bus activation, in real processes: with no copy
# running, dropvane-handoff with 200 files makes the bus start the application
# (a service file for this build), and all 200 reach the devservice in order;
# a sign-in callback starts a stopped application through the bus without its
# token ever showing in a process's command line or environment; and where the
# bus cannot start it, a copy run with the callback hides it from its own
# command line. Runs with DROPVANE_TEST_BUS_SERVICE_DIR on a private bus with
# a keyring (with-secret-service), a private display and network.
#
#   activation_handover.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
app=$build/Dropvane/dropvane
handoff=$build/FinderHandoff/dropvane-handoff
devservice=$build/devservice/dropvane-devservice
seed=$build/tests/fixtures/dropvane_seed_account
port=8787
services=${DROPVANE_TEST_BUS_SERVICE_DIR:?the bus needs a service folder}

# shellcheck source=/dev/null
source "$(dirname "$0")/../support/scratch.sh"
scratch activation
private_home
export QT_QUICK_BACKEND=software

# A second user whose token only this test knows; it lives in files only.
(umask 077; head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$work/token-file")
"$devservice" --port $port --data "$work/data" --seed --record --token-file "$work/token-file" \
  >"$work/devservice.out" 2>"$work/devservice.log" &
pids+=($!)
wait_for 10 curl -fsS -o /dev/null "http://127.0.0.1:$port/auth/native?callback=dropvaneapp://callback" ||
  fail "the devservice did not come up"

# The demo user signed in, as the browser would do it.
sign_in_first_user $port "$seed" || fail "could not sign the demo user in"

# This build as the bus's service, started with this test's environment, as
# a desktop session's bus would start it.
printf '[D-BUS Service]\nName=app.dropvane.DropvaneApp\nExec=%s --gapplication-service\n' "$app" \
  >"$services/app.dropvane.DropvaneApp.service"
dbus-update-activation-environment HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME DISPLAY \
  DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM QT_QUICK_BACKEND PATH ${LSAN_OPTIONS:+LSAN_OPTIONS} ||
  fail "could not set the bus's activation environment"

owner_pid() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:app.dropvane.DropvaneApp 2>/dev/null |
    awk '/uint32/ { print $2 }'
}
has_owner() { [[ -n $(owner_pid) ]]; }
no_owner() { ! has_owner; }
stop_app() {
  local pid
  pid=$(owner_pid)
  [[ -n $pid ]] || return 0
  kill "$pid"
  wait_for 20 no_owner || fail "the application did not stop"
}
copies() { runs "^$app( |\$)"; }

# --- 1. 200 files from dropvane-handoff start the application and all arrive in order
no_owner || fail "a copy runs before the test"
mkdir -p "$work/docs"
files=()
for i in $(seq -w 1 200); do
  f="$work/docs/Scan $i.pdf"
  # Each a different size, so the devservice's log tells them apart.
  head -c $((2000 + 10#$i * 16)) /dev/urandom >"$f"
  files+=("$f")
done

# The peak number of hand-over and application processes while it runs.
(
  peak_handoff=0 peak_app=0
  while [[ ! -e $work/sampler.stop ]]; do
    h=$(runs "^$handoff( |\$)")
    a=$(copies)
    ((h > peak_handoff)) && peak_handoff=$h
    ((a > peak_app)) && peak_app=$a
    echo "$peak_handoff $peak_app" >"$work/peaks"
    sleep 0.01
  done
) &
sampler=$!
pids+=($sampler)
"$handoff" "${files[@]}" >"$work/handoff.log" 2>&1 || fail "dropvane-handoff did not hand the files over"
touch "$work/sampler.stop"
wait "$sampler" || true
read -r peak_handoff peak_app <"$work/peaks"
[[ $peak_handoff -le 1 && $peak_app -le 1 ]] ||
  fail "$peak_handoff hand-over and $peak_app application processes ran at once"
app_pid=$(owner_pid)
[[ -n $app_pid ]] || fail "no copy owns the name after the hand-over"
[[ $(tr '\0' ' ' <"/proc/$app_pid/cmdline") == "$app --gapplication-service " ]] ||
  fail "the copy that runs was not started by the bus: $(tr '\0' ' ' <"/proc/$app_pid/cmdline")"
[[ $(copies) -eq 1 ]] || fail "$(copies) copies run"
echo "ok: dropvane-handoff started the application by D-Bus activation in one process"

uploads() { grep -cE 'POST /api/v1/uploads(\?[^ ]*)? \(' "$work/devservice.log" || true; }
all_arrived() { [[ $(uploads) -ge 200 ]]; }
wait_for 120 all_arrived || fail "only $(uploads) of 200 files arrived"
# Body sizes in arrival order against the files' order (sizes grow with the
# number): at most three upload at once, so one can overtake another only
# within that window.
python3 - "$work/devservice.log" <<'PY' || fail "the files arrived out of order or not exactly once"
import re, sys
sizes = [int(m.group(1)) for m in re.finditer(r'POST /api/v1/uploads(?:\?\S*)? \((\d+) bytes\)', open(sys.argv[1]).read())]
ranks = {size: rank for rank, size in enumerate(sorted(set(sizes)))}
if len(sizes) != 200 or len(ranks) != 200:
    sys.exit(f"{len(sizes)} uploads of {len(ranks)} different files")
order = [ranks[size] for size in sizes]
far = [(position, rank) for position, rank in enumerate(order) if abs(position - rank) > 2]
if far:
    sys.exit(f"out of order: {order}")
PY
echo "ok: all 200 files reached the devservice, in order"
stop_app

# --- 2. a sign-in callback starts the stopped application through the bus, the token unseen
apps="$XDG_DATA_HOME/applications"
mkdir -p "$apps"
sed -e "s|^Exec=dropvane %u$|Exec=$app %u|" "$source/Dropvane/resources/app.dropvane.DropvaneApp.desktop" \
  >"$apps/app.dropvane.DropvaneApp.desktop"
grep -qx 'DBusActivatable=true' "$apps/app.dropvane.DropvaneApp.desktop" || fail "the entry is not D-Bus activatable"
gio mime x-scheme-handler/dropvaneapp app.dropvane.DropvaneApp.desktop >/dev/null ||
  fail "gio could not make the entry the scheme's handler"

secret="$work/token-file"
(umask 077; printf 'dropvaneapp://callback?token=%s' "$(cat "$secret")" >"$work/callback-url")
# Every process's command line and environment, read again and again.
(
  while [[ ! -e $work/watch.stop ]]; do
    if cat /proc/[0-9]*/cmdline /proc/[0-9]*/environ 2>/dev/null | grep -aqF -f "$secret"; then
      for f in /proc/[0-9]*/cmdline /proc/[0-9]*/environ; do
        grep -aqF -f "$secret" "$f" 2>/dev/null && echo "${f%/*}: $(tr '\0' ' ' <"${f%/*}/cmdline" | cut -c1-80)"
      done >>"$work/seen"
    fi
    sleep 0.02
  done
) &
watcher=$!
pids+=($watcher)
dbus-monitor --session "type='method_call',interface='org.freedesktop.Application'" >"$work/bus.monitor" 2>&1 &
monitor=$!
pids+=($monitor)
sleep 0.5
# GIO opens the URL as a browser hands it on; the URL comes from a file, not an argument.
"${DROPVANE_GI_PYTHON:-/usr/bin/python3}" -c '
import sys
from gi.repository import Gio
url = open(sys.argv[1]).read()
Gio.AppInfo.launch_default_for_uri(url, None)
# GIO sends the call without waiting; make sure it has left before exiting.
Gio.bus_get_sync(Gio.BusType.SESSION, None).flush_sync(None)
' "$work/callback-url" || fail "GIO could not open the callback"
wait_for 20 has_owner || fail "the callback did not start the application"
opened() { grep -A3 'member=Open' "$work/bus.monitor" | grep -qF -f "$secret"; }
wait_for 20 opened || fail "the callback never reached the application over the bus"
sleep 2 # the application reads its URL and settles
touch "$work/watch.stop"
wait "$watcher" || true
kill "$monitor" 2>/dev/null || true
rm -f "$work/bus.monitor" "$work/callback-url"
[[ ! -s $work/seen ]] || fail "the token showed in: $(cat "$work/seen")"
app_pid=$(owner_pid)
[[ $(tr '\0' ' ' <"/proc/$app_pid/cmdline") == "$app --gapplication-service " ]] ||
  fail "the callback's copy was not started by the bus"
echo "ok: a callback started the application by D-Bus activation; no command line or environment held the token"
stop_app

# --- 3. where the bus cannot start it, the copy hides the callback from its command line
rm -f "$services/app.dropvane.DropvaneApp.service"
dbus-send --session --type=method_call --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.ReloadConfig >/dev/null 2>&1 || true
url=$(printf 'dropvaneapp://callback?token=%s' "$(cat "$secret")")
"$app" "$url" >"$work/fallback.log" 2>&1 &
fallback=$!
pids+=($fallback)
wait_for 20 has_owner || fail "the copy run with a callback did not start"
[[ $(owner_pid) == "$fallback" ]] || fail "another process owns the name"
if grep -aqF -f "$secret" "/proc/$fallback/cmdline"; then fail "the running copy shows the token"; fi
[[ $(tr '\0' ' ' <"/proc/$fallback/cmdline") =~ ^"$app"\ \ *$ ]] ||
  fail "the running copy shows: $(tr '\0' ' ' <"/proc/$fallback/cmdline")"
echo "ok: without activation the copy runs itself and its command line no longer holds the token"

if grep -rqsF -f "$secret" "$work"/*.log; then fail "the token reached a log"; fi
if grep -rqsF -- "$token" "$work"/*.log; then fail "the demo token reached a log"; fi
echo "PASS"
