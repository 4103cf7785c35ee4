#!/usr/bin/env bash
# scripts/run on a desktop leaves the user's own state as it found it: their
# autostart folder, settings, "live" keyring items, the dropvaneapp: scheme's
# handler and Thunar's actions, and in a home that had none of them, no file
# or folder at all. Runs it twice in each, quitting each time, in a scratch
# HOME on a private bus, keyring, display and network. What it prints is meant
# for people: no debug lines.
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
mkdir -p "$XDG_CONFIG_HOME/Thunar"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<actions>\n<action>\n\t<name>Mine</name>\n\t<unique-id>1-1</unique-id>\n\t<command>true %%f</command>\n\t<patterns>*</patterns>\n\t<other-files/>\n</action>\n</actions>\n' \
  >"$XDG_CONFIG_HOME/Thunar/uca.xml"
chmod 640 "$XDG_CONFIG_HOME/Thunar/uca.xml"
printf 'real-token' | secret-tool store --label="Dropvane" service app.dropvane.DropvaneApp account api_token.live.1 ||
  fail "could not store a keyring item"

state() {
  (
    cd "$HOME"
    find . -path ./run -prune -o -printf '%p %m\n' | LC_ALL=C sort
    find . -path ./run -prune -o -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum
  )
  echo "handler: $(xdg-mime query default x-scheme-handler/dropvaneapp)"
  echo "live items: $(secret-tool search --all service app.dropvane.DropvaneApp 2>&1 | grep -c 'api_token.live' || true)"
  echo "live token: $(secret-tool lookup service app.dropvane.DropvaneApp account api_token.live.1)"
}
owner() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetNameOwner string:app.dropvane.DropvaneApp >/dev/null 2>&1
}
helper=$(readlink -f "$build/FinderHandoff/dropvane-handoff")
thunar_item() { grep -qF "<command>$helper %F</command>" "$XDG_CONFIG_HOME/Thunar/uca.xml" 2>/dev/null; }
rounds() { # NAME
  local round run
  state >"$work/before-$1.txt"
  for round in 1 2; do
    DROPVANE_RUN_BUILD="$build" DROPVANE_RUN_DIR="$work/run" setsid bash "$source/scripts/run" \
      >"$work/run-$1-$round.log" 2>&1 &
    run=$!
    pids+=($run)
    wait_for 30 owner || fail "$1, round $round: the application did not start"
    handler=$(xdg-mime query default x-scheme-handler/dropvaneapp)
    [[ $handler == app.dropvane.DropvaneApp.desktop ]] ||
      fail "$1, round $round: the scheme goes to $handler during the run"
    if command -v thunar >/dev/null && [[ -x $helper ]]; then
      thunar_item || fail "$1, round $round: Thunar's actions have no item for this build during the run"
    fi
    kill -TERM "$run" # as Ctrl-C does (a background job ignores SIGINT)
    wait "$run" 2>/dev/null || true
    wait_for 20 bash -c '! dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.GetNameOwner string:app.dropvane.DropvaneApp >/dev/null 2>&1' ||
      fail "$1, round $round: the application kept running"
    state >"$work/after-$1-$round.txt"
    diff -u "$work/before-$1.txt" "$work/after-$1-$round.txt" >"$work/diff-$1-$round.log" ||
      fail "$1, round $round: the user's state changed: $(cat "$work/diff-$1-$round.log")"
    # Qt's debug lines read "category: text"; the application's own have dropvane.* categories.
    if grep -E '^(dropvane|qt)\.[a-z.]+: ' "$work/run-$1-$round.log" >"$work/debug-$1.log"; then
      fail "$1, round $round: the run printed debug lines: $(cat "$work/debug-$1.log")"
    fi
    grep -q 'Open xdg-open?' "$work/run-$1-$round.log" ||
      fail "$1, round $round: the run does not mention the browser's question"
    echo "ok: $1, round $round left the user's state as it was"
  done
}

rounds "a home in use"
# The development copy did run, with its own folders.
[[ -d $work/run/config ]] || fail "the run kept no state of its own"

# A new user's home: nothing of the desktop's yet.
rm -rf "$HOME"
mkdir -p "$HOME"
rounds "an empty home"
[[ -z $(ls -A "$HOME") ]] || fail "the empty home is not empty: $(cd "$HOME" && find .)"
echo "PASS"
