#!/usr/bin/env bash
# A sign-in callback opened by the desktops' own openers, in real processes:
# kde-open5 (KIO), gio open, exo-open and xdg-open on KDE, GNOME, Xfce and
# without a desktop each hand it to the running application, and afterwards
# no file under HOME holds its token. KIO writes every URL it hands on into
# recently-used.xbel and RecentDocuments/ before it starts the handler; the
# application removes those records and keeps the user's other ones as they
# were. Runs on a private bus with a keyring (with-secret-service), a private
# display and network. Skips (77) once the others are checked when an opener
# is not installed.
#
#   opener_records.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
app=$build/Dropvane/dropvane

# shellcheck source=/dev/null
source "$(dirname "$0")/../support/scratch.sh"
scratch openers
private_home
export QT_QUICK_BACKEND=software
unset XDG_CURRENT_DESKTOP KDE_FULL_SESSION KDE_SESSION_VERSION GNOME_DESKTOP_SESSION_ID

# The user's own recent documents, which must stay as they were (KIO leaves the list 0644).
data=$XDG_DATA_HOME
mkdir -p "$data/RecentDocuments" "$work/docs"
report="$work/docs/Report.pdf"
printf '%%PDF-1.4\n' >"$report"
cat >"$data/recently-used.xbel" <<XBEL
<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0" xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks" xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info">
  <bookmark href="file://$report" added="2024-05-02T09:00:00.000000Z" modified="2024-05-02T09:00:00.000000Z" visited="2024-05-02T09:00:00.000000Z">
    <info>
      <metadata owner="http://freedesktop.org">
        <mime:mime-type type="application/pdf"/>
        <bookmark:applications>
          <bookmark:application name="okular" exec="okular %u" modified="2024-05-02T09:00:00.000000Z" count="1"/>
        </bookmark:applications>
      </metadata>
    </info>
  </bookmark>
</xbel>
XBEL
chmod 0644 "$data/recently-used.xbel"
printf '[Desktop Entry]\nType=Link\nURL[$e]=file://%s\nX-KDE-LastOpenedWith=okular\n' "$report" \
  >"$data/RecentDocuments/Report.pdf.desktop"

# The applications menu a Plasma session has: KDE Frameworks 6's KService looks
# handlers up through it (Frameworks 5 bring a menu of their own).
mkdir -p "$XDG_CONFIG_HOME/menus"
cat >"$XDG_CONFIG_HOME/menus/applications.menu" <<'MENU'
<!DOCTYPE Menu PUBLIC "-//freedesktop//DTD Menu 1.0//EN" "http://www.freedesktop.org/standards/menu-spec/1.0/menu.dtd">
<Menu>
  <Name>Applications</Name>
  <DefaultAppDirs/>
  <DefaultDirectoryDirs/>
  <Include><All/></Include>
</Menu>
MENU

# This build as the scheme's handler, from the packaged entry (D-Bus activatable).
apps="$data/applications"
mkdir -p "$apps"
sed -e "s|^Exec=dropvane %u$|Exec=$app %u|" "$source/Dropvane/resources/app.dropvane.DropvaneApp.desktop" \
  >"$apps/app.dropvane.DropvaneApp.desktop"
gio mime x-scheme-handler/dropvaneapp app.dropvane.DropvaneApp.desktop >/dev/null ||
  fail "gio could not make the entry the scheme's handler"

has_owner() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:app.dropvane.DropvaneApp 2>/dev/null | grep -q 'boolean true'
}
"$app" >"$work/app.log" 2>&1 &
app_pid=$!
pids+=($app_pid)
wait_for 20 has_owner || fail "the application did not start"
dbus-monitor --session "type='method_call',interface='org.freedesktop.Application',member='Open'" \
  >"$work/bus.monitor" 2>&1 &
pids+=($!)
sleep 0.5

missing=()
# Opens a callback with a token of its own through COMMAND..., then checks
# that it reached the application and that no file under HOME holds it.
check_opener() { # NAME TOOL COMMAND...
  local name=$1 tool=$2 token url held
  shift 2
  if ! command -v "$tool" >/dev/null; then
    echo "skip: $name ($tool is not installed)"
    missing+=("$name")
    return 0
  fi
  token="dvtest-${name// /-}-$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
  url="dropvaneapp://callback?token=$token"
  # Openers may print the URL they were given: what reaches the log on a
  # failure has the token blanked out.
  if ! "$@" "$url" >"$work/opener.out" 2>&1; then
    sed "s/$token/<token>/g" "$work/opener.out" >"$work/opener.log"
    fail "$name could not open the callback"
  fi
  rm -f "$work/opener.out"
  opened() { grep -A3 'member=Open' "$work/bus.monitor" | grep -qF -- "$token"; }
  wait_for 20 opened || fail "$name's callback never reached the application"
  # Past the application's second look, for openers that write late.
  sleep 6
  kill -0 "$app_pid" 2>/dev/null || fail "the application ended after $name's callback"
  held=$(grep -rlF -- "$token" "$HOME" || true)
  [[ -z $held ]] || fail "after $name the token stays in: ${held//$HOME/\~}"
  echo "ok: $name handed the callback over and left no record of it"
}

check_opener "kde-open5" kde-open5 kde-open5
check_opener "xdg-open on KDE" kde-open5 env XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=5 xdg-open
check_opener "gio open" gio gio open
check_opener "xdg-open on GNOME" gio env XDG_CURRENT_DESKTOP=GNOME xdg-open
check_opener "exo-open" exo-open exo-open
check_opener "xdg-open on Xfce" exo-open env XDG_CURRENT_DESKTOP=XFCE xdg-open
check_opener "xdg-open without a desktop" xdg-open xdg-open

# The user's own records are all still there, the list as readable as before.
grep -qF "href=\"file://$report\"" "$data/recently-used.xbel" || fail "the user's own bookmark is gone"
python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' "$data/recently-used.xbel" ||
  fail "the bookmark file is no longer well-formed"
[[ $(stat -c %a "$data/recently-used.xbel") == 644 ]] || fail "the bookmark file's mode changed"
[[ -e $data/RecentDocuments/Report.pdf.desktop ]] || fail "the user's own KDE link is gone"
if grep -qF -- "dropvaneapp:" "$data/recently-used.xbel"; then fail "a callback's bookmark stayed"; fi
if grep -rqsF -- "dvtest-" "$work"/*.log; then fail "a token reached a log"; fi
rm -f "$work/bus.monitor"

if ((${#missing[@]} > 0)); then
  echo "SKIP: not installed: ${missing[*]}"
  exit 77
fi
echo "PASS"
