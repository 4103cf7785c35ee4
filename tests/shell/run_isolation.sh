#!/usr/bin/env bash
# scripts/run on a desktop leaves the user's own state as it found it: their
# autostart folder, settings, "live" keyring items and the dropvaneapp: scheme's
# handler. Runs it twice, quitting each time, in a scratch HOME on a private
# bus, keyring, display and network.
#
#   run_isolation.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2

# shellcheck source=/dev/null
source "$(dirname "$0")/../support/scratch.sh"
scratch run-isolation
private_home
export QT_QUICK_BACKEND=software

# What the user had before: an autostart entry of their own, real settings, a
# real account's token, and another program as the scheme's handler.
mkdir -p "$XDG_CONFIG_HOME/autostart" "$XDG_CONFIG_HOME/dropvane" "$XDG_DATA_HOME/applications"
printf '[Desktop Entry]\nType=Application\nName=Mine\nExec=true\n' >"$XDG_CONFIG_HOME/autostart/mine.desktop"
printf '{"currentAccount":{"type":"int","value":7}}\n' >"$XDG_CONFIG_HOME/dropvane/app.dropvane.DropvaneApp.json"
printf '[Desktop Entry]\nType=Application\nName=Other\nExec=true %%u\nMimeType=x-scheme-handler/dropvaneapp;\n' \
  >"$XDG_DATA_HOME/applications/other-handler.desktop"
xdg-mime default other-handler.desktop x-scheme-handler/dropvaneapp
printf 'real-token' | secret-tool store --label="Dropvane" service app.dropvane.DropvaneApp account api_token.live.1 ||
  fail "could not store a keyring item"

state() {
  (
    cd "$HOME"
    find . -path ./run -prune -o -print | LC_ALL=C sort
    find . -path ./run -prune -o -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum
  )
  echo "handler: $(xdg-mime query default x-scheme-handler/dropvaneapp)"
  echo "live items: $(secret-tool search --all service app.dropvane.DropvaneApp 2>&1 | grep -c 'api_token.live' || true)"
  echo "live token: $(secret-tool lookup service app.dropvane.DropvaneApp account api_token.live.1)"
}
state >"$work/before.txt"

owner() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetNameOwner string:app.dropvane.DropvaneApp >/dev/null 2>&1
}
for round in 1 2; do
  DROPVANE_RUN_BUILD="$build" DROPVANE_RUN_DIR="$HOME/run" setsid bash "$source/scripts/run" \
    >"$work/run$round.log" 2>&1 &
  run=$!
  pids+=($run)
  wait_for 30 owner || fail "round $round: the application did not start"
  handler=$(xdg-mime query default x-scheme-handler/dropvaneapp)
  [[ $handler == app.dropvane.DropvaneApp.desktop ]] || fail "round $round: the scheme goes to $handler during the run"
  kill -TERM "$run" # as Ctrl-C does (a background job ignores SIGINT)
  wait "$run" 2>/dev/null || true
  wait_for 20 bash -c '! dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.GetNameOwner string:app.dropvane.DropvaneApp >/dev/null 2>&1' ||
    fail "round $round: the application kept running"
  state >"$work/after$round.txt"
  diff -u "$work/before.txt" "$work/after$round.txt" >"$work/diff$round.log" ||
    fail "round $round: the user's state changed: $(cat "$work/diff$round.log")"
  echo "ok: round $round left the user's state as it was"
done
# The development copy did run, with its own folders.
[[ -d $HOME/run/config ]] || fail "the run kept no state of its own"
echo "PASS"
