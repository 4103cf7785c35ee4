#!/usr/bin/env bash
# Thunar's "Add to Dropvane" under scripts/run, as a developer meets it: the
# run adds the build's item to the user's own Thunar actions, Thunar (started
# afterwards, as the run tells) shows it in the context menu of a PDF, a click
# on it (xdotool, where AT-SPI says the item is) hands the file to the running
# development copy, which uploads it to the devservice; when the run stops,
# the user's actions are as they were, byte for byte. Runs in a scratch HOME on
# a private bus with a keyring and the accessibility bus, display and network.
#
#   run_thunar.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
python=${DROPVANE_GI_PYTHON:-/usr/bin/python3}
if ! command -v thunar >/dev/null; then
  echo "SKIP: Thunar is not installed (scripts/install-deps installs it)"
  exit 77
fi
if [[ ! -x $build/FinderHandoff/dropvane-handoff ]]; then
  echo "SKIP: this build has no dropvane-handoff"
  exit 77
fi
port=8787

# shellcheck source=/dev/null
source "$(dirname "$0")/../support/scratch.sh"
scratch run-thunar
private_home
export QT_QUICK_BACKEND=software GDK_BACKEND=x11
# GTK reaches the accessibility bus only without this.
unset NO_AT_BRIDGE

# The user's own Thunar actions, which must come back as they are.
mkdir -p "$XDG_CONFIG_HOME/Thunar"
uca=$XDG_CONFIG_HOME/Thunar/uca.xml
printf '<?xml version="1.0" encoding="UTF-8"?>\n<actions>\n<action>\n\t<name>Mine</name>\n\t<unique-id>1-1</unique-id>\n\t<command>true %%f</command>\n\t<patterns>*</patterns>\n\t<other-files/>\n</action>\n</actions>\n' >"$uca"
chmod 640 "$uca"
cp -p "$uca" "$work/uca-before.xml"

# The devservice the run finds on its port, with the demo user signed in to
# the development copy (whose settings live in the run's folder).
"$build/devservice/dropvane-devservice" --port $port --data "$work/data" --seed >"$work/devservice.log" 2>&1 &
pids+=($!)
wait_for 10 curl -fsS -o /dev/null "http://127.0.0.1:$port/auth/native?callback=dropvaneapp://callback" ||
  fail "the devservice did not come up"
XDG_CONFIG_HOME=$work/run/config sign_in_first_user $port "$build/tests/fixtures/dropvane_seed_account" ||
  fail "could not sign the demo user in"

owner() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetNameOwner string:app.dropvane.DropvaneApp >/dev/null 2>&1
}
DROPVANE_RUN_BUILD="$build" DROPVANE_RUN_DIR="$work/run" setsid bash "$source/scripts/run" >"$work/run.log" 2>&1 &
run=$!
pids+=($run)
wait_for 30 owner || fail "the development copy did not start"

# A PDF alone in its folder, so that selecting everything selects it.
mkdir -p "$work/docs"
sample="$work/docs/Rechnung März.pdf"
"$python" "$source/scripts/sample-pdf.py" "$sample"
thunar "$work/docs" >"$work/thunar.log" 2>&1 &
thunar_pid=$!
pids+=($thunar_pid)
window=""
thunar_window() { window=$(xdotool search --onlyvisible --pid "$thunar_pid" --name '^docs' 2>/dev/null | head -n1); [[ -n $window ]]; }
wait_for 30 thunar_window || fail "Thunar opened no window"

# The context menu of the selection, from the keyboard as a person opens it,
# then the item clicked where it is drawn.
item=""
item_shown() { item=$("$python" "$(dirname "$0")/atspi_where.py" "$thunar_pid" "menu item" "Add to Dropvane" 2>/dev/null); [[ -n $item ]]; }
for attempt in 1 2 3; do
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool mousemove --window "$window" 420 320 click 1
  sleep 0.3
  xdotool key ctrl+a
  sleep 0.3
  xdotool key shift+F10
  wait_for 5 item_shown && break
  xdotool key Escape
done
[[ -n $item ]] || {
  "$python" "$source/scripts/screenshot.py" "$work/menu.png" 2>/dev/null || true
  fail "Thunar's context menu shows no \"Add to Dropvane\""
}
# What the user sees (looked at when the test changes).
"$python" "$source/scripts/screenshot.py" "$PWD/run-thunar-menu.png" >/dev/null 2>&1 || true
read -r x y <<<"$item"
xdotool mousemove "$x" "$y"
sleep 0.3
xdotool click 1

stored() {
  local f
  for f in "$work"/data/uploads/*; do
    [[ -f $f ]] && cmp -s "$f" "$sample" && return 0
  done
  return 1
}
wait_for 30 stored || fail "the file chosen in Thunar did not reach the devservice"
echo "ok: Thunar's item sent the file through the development copy to the devservice"
grep -q 'In Thunar, "Add to Dropvane" sends to this build' "$work/run.log" ||
  fail "the run does not say that Thunar has the item"
if grep -q 'not found' "$work/thunar.log"; then
  fail "Thunar's shell did not find the command: $(grep 'not found' "$work/thunar.log")"
fi

kill -TERM "$run" # as Ctrl-C does
wait "$run" 2>/dev/null || true
cmp -s "$uca" "$work/uca-before.xml" || fail "the user's Thunar actions changed: $(diff -u "$work/uca-before.xml" "$uca")"
[[ $(stat -c %a "$uca") == 640 ]] || fail "the user's Thunar actions lost their mode"
echo "ok: the user's Thunar actions are as they were"
echo "PASS"
