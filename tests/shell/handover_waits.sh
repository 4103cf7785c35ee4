#!/usr/bin/env bash
# Files handed over before the application knows where they go, in real
# processes. 1: at a cold start by D-Bus activation, with the service slow to
# name the spaces, they wait for that answer and go to the stored space (not
# just the inbox). 2: handed over while nobody is signed in, they wait in the
# list ("Sign in to send") however long, and go, in order, to the account and
# space of the sign-in that follows: the dock's "Sign In with Browser" pressed
# as a screen reader presses it, a stand-in browser, the question answered.
# Runs with DROPVANE_TEST_BUS_SERVICE_DIR on a private bus with a keyring
# (with-secret-service) and the accessibility bus, a private display and network.
#
#   handover_waits.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
app=$build/Dropvane/dropvane
handoff=$build/FinderHandoff/dropvane-handoff
devservice=$build/devservice/dropvane-devservice
seed=$build/tests/fixtures/dropvane_seed_account
python=${DROPVANE_GI_PYTHON:-/usr/bin/python3}
port=8787 # the build's service address
spaces_delay_ms=4000
services=${DROPVANE_TEST_BUS_SERVICE_DIR:?the bus needs a service folder}

for tool in xdotool xdg-mime; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (run scripts/install-deps)"; exit 77; }
done

# shellcheck source=/dev/null
source "$(dirname "$0")/../support/scratch.sh"
scratch waits
private_home
export QT_QUICK_BACKEND=software QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

# The service answers the spaces only after a while, as a slow one does.
"$devservice" --port $port --data "$work/data" --seed --record --delay "/api/v1/spaces=$spaces_delay_ms" \
  >"$work/devservice.out" 2>"$work/devservice.log" &
pids+=($!)
wait_for 10 curl -fsS -o /dev/null "http://127.0.0.1:$port/auth/native?callback=dropvaneapp://callback" ||
  fail "the devservice did not come up"

printf '[D-BUS Service]\nName=app.dropvane.DropvaneApp\nExec=%s --gapplication-service\n' "$app" \
  >"$services/app.dropvane.DropvaneApp.service"
activation_environment() {
  dbus-update-activation-environment HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME DISPLAY \
    DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM QT_QUICK_BACKEND QT_LINUX_ACCESSIBILITY_ALWAYS_ON PATH \
    ${LSAN_OPTIONS:+LSAN_OPTIONS} || fail "could not set the bus's activation environment"
}
owner_pid() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:app.dropvane.DropvaneApp 2>/dev/null |
    awk '/uint32/ { print $2 }'
}
no_owner() { [[ -z $(owner_pid) ]]; }
stop_app() {
  local pid
  pid=$(owner_pid)
  [[ -n $pid ]] || return 0
  kill "$pid"
  wait_for 20 no_owner || fail "the application did not stop"
}
now() { date +%s.%N; }
uploads() { grep -cE 'POST /api/v1/uploads \(' "$work/devservice.log" || true; }
spaces_asked() { grep -cE 'GET /api/v1/spaces' "$work/devservice.log" || true; }
# The file names a page of the devservice lists, in its order.
listed() { # PATH
  curl -fsS "http://127.0.0.1:$port/$1" | grep -oE '<td>[^<]*\.pdf</td>' | sed -E 's/<\/?td>//g'
}
document() { # NAME
  mkdir -p "$work/docs"
  head -c 3000 /dev/urandom >"$work/docs/$1"
  echo "$work/docs/$1"
}

# --- 1. a cold start by D-Bus activation, the spaces answer late
sign_in_first_user $port "$seed" || fail "could not sign the demo user in"
user_id=$(grep -o 'name="user_id" value="[0-9]*"' \
  <<<"$(curl -fsS "http://127.0.0.1:$port/auth/native?callback=dropvaneapp://callback")" | head -n1 | tr -dc '0-9')
# The space chosen last time; the service lists it too, as the active one.
"$python" - "$XDG_CONFIG_HOME/dropvane/app.dropvane.DropvaneApp.json" "space.$user_id" <<'PY'
import json, sys
path, key = sys.argv[1], sys.argv[2]
stored = json.load(open(path))
stored[key] = {"type": "string", "value": "demo-household"}
json.dump(stored, open(path, "w"))
PY
activation_environment
no_owner || fail "a copy runs before the test"
first=$(document "Cold 1.pdf")
second=$(document "Cold 2.pdf")
handed=$(now)
"$handoff" "$first" "$second" >"$work/handoff.log" 2>&1 || fail "dropvane-handoff did not hand the files over"
two_sent() { [[ $(uploads) -ge 2 ]]; }
wait_for 30 two_sent || fail "only $(uploads) of 2 files arrived"
sent=$(now)
[[ $(spaces_asked) -ge 1 ]] || fail "the application never asked for the spaces"
waited=$(awk -v a="$handed" -v b="$sent" 'BEGIN { printf "%.1f", b - a }')
# Sent only once the spaces answered (the answer takes 4 s), not before.
awk -v w="$waited" -v d="$spaces_delay_ms" 'BEGIN { exit !(w >= d / 1000 - 0.5) }' ||
  fail "the files went after $waited s, before the spaces answered"
inbox=$(listed "spaces/demo-household/open?to=inbox")
grep -qx "Cold 1.pdf" <<<"$inbox" && grep -qx "Cold 2.pdf" <<<"$inbox" ||
  fail "the files are not in the stored space's inbox: $(listed "inbox?email=demo%40dropvane.test" | tr '\n' ' ')"
echo "ok: handed over at a cold start, the files waited $waited s for the spaces and went to Household"
stop_app

# --- 2. nobody signed in: the files wait in the list, then go with the sign-in
export HOME="$work/home2" XDG_CONFIG_HOME="$work/home2/.config" XDG_DATA_HOME="$work/home2/.local/share"
export XDG_CACHE_HOME="$work/home2/.cache"
mkdir -p "$XDG_CONFIG_HOME/dropvane" "$XDG_DATA_HOME/applications"
echo '{"hasPromptedForFinderExtension":{"type":"bool","value":true}}' \
  >"$XDG_CONFIG_HOME/dropvane/app.dropvane.DropvaneApp.json"
# A browser for this session's web pages: it signs the demo user in on the
# devservice's page and hands the answer back to the application.
cat >"$XDG_DATA_HOME/applications/dropvane-standin-browser.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Stand-in browser
Exec=/usr/bin/python3 $source/tests/fixtures/standin_browser.py %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
ENTRY
sed -e "s|^Exec=dropvane %u$|Exec=$app %u|" "$source/Dropvane/resources/app.dropvane.DropvaneApp.desktop" \
  >"$XDG_DATA_HOME/applications/app.dropvane.DropvaneApp.desktop"
xdg-mime default dropvane-standin-browser.desktop x-scheme-handler/http
xdg-mime default app.dropvane.DropvaneApp.desktop x-scheme-handler/dropvaneapp
activation_environment
before=$(uploads)
names=()
for i in 1 2 3; do
  names+=("Waiting $i.pdf")
done
"$handoff" "$(document "${names[0]}")" "$(document "${names[1]}")" "$(document "${names[2]}")" \
  >>"$work/handoff.log" 2>&1 || fail "dropvane-handoff did not hand the files over"
app_pid=""
has_pid() { app_pid=$(owner_pid); [[ -n $app_pid ]]; }
wait_for 20 has_pid || fail "the hand-over did not start the application"
# What a screen reader reads: the rows and their status, in the dropper
# (opened again through the bus, as a click on the desktop entry does: the
# dropper tucks itself away after a hand-over).
reader() { "$python" "$source/tests/views/atspi_tree.py" "$@"; }
reopen() {
  gdbus call --session --dest app.dropvane.DropvaneApp --object-path /app/dropvane/DropvaneApp \
    --method org.freedesktop.Application.Activate '{}' >/dev/null
}
rows_wait() {
  reopen || return 1
  reader dump "$app_pid" >"$work/tree.json" 2>/dev/null || return 1
  "$python" - "$work/tree.json" <<'PY'
import json, sys
def rows(node):
    if node.get("role") == "list item":
        yield node.get("name", "")
    for child in node.get("children", []):
        yield from rows(child)
found = [n for n in rows(json.load(open(sys.argv[1]))) if n.endswith(", waiting: Sign in to send")]
sys.exit(0 if len(found) == 3 else 1)
PY
}
wait_for 20 rows_wait || fail "the dropper does not list the three files as \"Sign in to send\""
sleep 3 # a while signed out: nothing goes, nothing fails
[[ $(uploads) -eq $before ]] || fail "files went while nobody was signed in"
rows_wait || fail "the rows no longer wait for a sign-in"
echo "ok: handed over signed out, the files wait in the list as \"Sign in to send\""

reopen || fail "could not open the dropper"
reader act "$app_pid" "Sign In with Browser" Press || fail "could not press Sign In with Browser"
question() { xdotool search --onlyvisible --name '^Sign In to Dropvane$' 2>/dev/null | head -n 1; }
asked() { [[ -n $(question) ]]; }
wait_for 30 asked || fail "no question came up for the sign-in"
sleep 1.5 # "Sign In" takes no key for the first second
xdotool windowfocus --sync "$(question)" key Tab space
all_sent() { [[ $(uploads) -ge $((before + 3)) ]]; }
wait_for 40 all_sent || fail "$(($(uploads) - before)) of 3 files arrived after the sign-in"
# To the signed-in account's space. (Three go at once, so the service may
# see them in any order; the queue's own order is tested in tst_uploadqueue.)
inbox=$(listed "spaces/demo-household/open?to=inbox" | grep '^Waiting ' | sort | tr '\n' '|')
[[ $inbox == "Waiting 1.pdf|Waiting 2.pdf|Waiting 3.pdf|" ]] ||
  fail "the space's inbox lists: $inbox"
echo "ok: after the sign-in the three files went to the account's space"
stop_app

if grep -rqsF -- "$token" "$work"/*.log; then fail "the demo token reached a log"; fi
echo "PASS"
