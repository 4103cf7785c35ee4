#!/usr/bin/env bash
# A tray that appears after the application: the application starts without
# any tray (no StatusNotifierWatcher on the bus, no XEmbed tray on the
# display), keeps running, and its icon is embedded once an XEmbed tray
# (trayer) comes up.
#
#   tray_late.sh APP_BINARY SCREENSHOT_DIR
set -euo pipefail
app_binary=$1
shots=$2
# shellcheck source=/dev/null
source "$(dirname "$0")/../support/scratch.sh"
scratch traylate
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" QT_QUICK_BACKEND=software
mkdir -p "$XDG_CONFIG_HOME/dropvane"
echo '{"hasPromptedForFinderExtension":{"type":"bool","value":true}}' \
  >"$XDG_CONFIG_HOME/dropvane/app.dropvane.DropvaneApp.json"

# The icon's window sits inside trayer's "panel" window once embedded.
embedded() { xwininfo -root -tree | awk '/"panel"/ { inside = 1 } inside && /"Dropvane"/ { found = 1 } END { exit !found }'; }
dock_shown() { xwininfo -root -tree | grep -q '"Dropvane dock": ("dropvane" "Dropvane")  34x200'; }

"$app_binary" >"$work/app.log" 2>&1 &
app=$!
pids+=($app)
wait_for 20 dock_shown || fail "the dock's tab did not come up without a tray"
embedded && fail "an icon was embedded before any tray existed"

trayer --edge top --align right --widthtype request --height 24 >"$work/trayer.log" 2>&1 &
pids+=($!)
wait_for 20 embedded || fail "the icon was not embedded after the tray appeared"
kill -0 "$app" || fail "the application ended"
mkdir -p "$shots"
/usr/bin/python3 "$(dirname "$0")/../../scripts/screenshot.py" "$shots/tray-late.png" || true
echo "PASS"
