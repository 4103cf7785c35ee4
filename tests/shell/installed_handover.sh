#!/usr/bin/env bash
# The installed package: a running /usr/bin/dropvane receives the URL that
# xdg-open of a "dropvaneapp://file?path=…" URL delivers through the installed
# desktop entry (a second copy that forwards it over D-Bus and exits). Run by
# scripts/package --check inside with-private-net, with-private-bus and
# with-xvfb; nothing here uses the user's own settings.
set -euo pipefail
app=/usr/bin/dropvane
# shellcheck source=/dev/null
source "$(dirname "$0")/../support/scratch.sh"
scratch installed

private_home
export XDG_DATA_DIRS=/usr/local/share:/usr/share XDG_CONFIG_DIRS=/etc/xdg
unset XDG_CURRENT_DESKTOP
export QT_QUICK_BACKEND=software

handler=$(xdg-mime query default x-scheme-handler/dropvaneapp)
[[ $handler == app.dropvane.DropvaneApp.desktop ]] || fail "xdg-mime names '$handler' for dropvaneapp:"

owner() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetNameOwner string:app.dropvane.DropvaneApp 2>/dev/null |
    sed -n 's/.*string "\(.*\)"/\1/p'
}
has_owner() { [[ -n $(owner) ]]; }
copies() { runs "^$app( |\$)"; }
one_copy() { [[ $(copies) -eq 1 ]]; }

dbus-monitor --session "type='method_call',interface='org.freedesktop.Application'" \
  >"$work/monitor.log" 2>&1 &
pids+=($!)
"$app" >"$work/first.log" 2>&1 &
first=$!
pids+=($first)
wait_for 20 has_owner || fail "the installed dropvane did not take its D-Bus name"
unique=$(owner)
echo "ok: $app runs and owns app.dropvane.DropvaneApp ($unique)"

mkdir -p "$work/docs/Scans & Letters #1"
doc="$work/docs/Scans & Letters #1/Rechnung März 100%.pdf"
printf '%%PDF-1.4\n' >"$doc"
url="dropvaneapp://file?path=$(python3 -c 'import sys,urllib.parse; print(urllib.parse.quote(sys.argv[1], safe="/"))' "$doc")"
xdg-open "$url" >"$work/xdg-open.log" 2>&1 || fail "xdg-open failed"
wait_for 20 grep -qF "\"$url\"" "$work/monitor.log" || fail "the URL never reached the D-Bus name"
grep -F -B6 "\"$url\"" "$work/monitor.log" | grep "member=Open" |
  grep -q -e "destination=app.dropvane.DropvaneApp " -e "destination=$unique " ||
  fail "the URL did not come as Open to the running copy"
kill -0 "$first" || fail "the running copy ended"
[[ $(owner) == "$unique" ]] || fail "another copy took the name"
wait_for 20 one_copy || fail "the forwarding copy did not exit"
echo "ok: xdg-open $url reached the running copy, and the forwarding copy exited"

# The installed helper of the static file-manager menus hands the whole
# selection over in one ActivateAction call, in order, from its own process.
other="$work/docs/Scans & Letters #1/Brief (2).docx"
printf 'docx' >"$other"
dropvane-handoff "$other" "$work/docs" >"$work/handoff.log" 2>&1 || fail "dropvane-handoff failed"
wait_for 20 grep -q "member=ActivateAction" "$work/monitor.log" || fail "dropvane-handoff's call never reached the D-Bus name"
python3 - "$work/monitor.log" "$other" "$work/docs" <<'PY' || fail "the selection did not arrive as one call, in order"
import re, sys
calls = open(sys.argv[1]).read().split("method call ")
handed = [c for c in calls if "member=ActivateAction" in c]
if len(handed) != 1:
    sys.exit(f"{len(handed)} ActivateAction calls")
strings = re.findall(r'string "(.*)"', handed[0])
if strings[:3] != ["add-files", sys.argv[2], sys.argv[3]]:
    sys.exit(f"carried {strings}")
PY
kill -0 "$first" || fail "the running copy ended"
[[ $(copies) -eq 1 ]] || fail "dropvane-handoff started another copy"
echo "ok: dropvane-handoff handed a document and a folder to the running copy in one call"
echo "PASS"
