#!/usr/bin/env bash
# The real application in real processes: a running copy signed in to the
# devservice, later copies that hand URLs over and exit, the desktop entry as
# installed reached through gio and xdg-open, and two copies started together.
# Runs on a private bus with a keyring (with-secret-service), a private
# display (with-xvfb) and a private network (with-private-net).
#
#   app_handover.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
app=$build/Dropvane/dropvane
devservice=$build/devservice/dropvane-devservice
seed=$build/tests/fixtures/dropvane_seed_account
port=8787

# shellcheck source=/dev/null
source "$(dirname "$0")/../support/scratch.sh"
scratch handover

# Everything the application reads or writes stays in here.
private_home
export QT_QUICK_BACKEND=software

"$devservice" --port $port --data "$work/data" --seed --record >"$work/devservice.log" 2>&1 &
pids+=($!)
wait_for 10 curl -fsS -o /dev/null "http://127.0.0.1:$port/auth/native?callback=dropvaneapp://callback" ||
  fail "the devservice did not come up"

# The demo user signed in, as the browser would do it.
sign_in_first_user $port "$seed" || fail "could not sign the demo user in"

owner() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetNameOwner string:app.dropvane.DropvaneApp >/dev/null 2>&1
}
uploads() { find "$work/data/uploads" -maxdepth 1 -type f 2>/dev/null | wc -l; }
# Whether a stored upload is byte-identical with $1.
stored() {
  local f
  for f in "$work"/data/uploads/*; do
    [[ -f $f ]] && cmp -s "$f" "$1" && return 0
  done
  return 1
}

# A hand-over by URL is sent only once the user answers the question that
# comes up in front; its default button is Cancel, so Tab reaches Upload,
# which takes no key for the first second after the question shows. The
# question does not take the focus by itself: the user (here xdotool) gives it.
# Only a mapped dialog takes the focus (X refuses SetInputFocus before that).
dialog() { xdotool search --onlyvisible --name '^Upload with Dropvane$' 2>/dev/null | head -n 1; }
has_dialog() { [[ -n $(dialog) ]]; }
answer_dialog() { # upload|cancel
  wait_for 20 has_dialog || fail "no question came up for a hand-over"
  local w
  w=$(dialog)
  if [[ $1 == upload ]]; then
    sleep 1.5
    xdotool windowfocus --sync "$w" key Tab space
  else
    xdotool windowfocus --sync "$w" key Escape
  fi
  wait_for 10 bash -c '! xdotool search --name "^Upload with Dropvane$" >/dev/null 2>&1' ||
    fail "the question stayed open"
}

"$app" >"$work/first.log" 2>&1 &
first=$!
pids+=($first)
wait_for 20 owner || fail "the first copy did not take the application's name"

# 1. A later copy hands its URL over and exits 0; the running copy uploads.
mkdir -p "$work/docs/Scans & Letters #1"
sample="$work/docs/Scans & Letters #1/Rechnung März 100%.pdf"
head -c 70000 /dev/urandom >"$sample"
encoded=$(python3 -c 'import sys,urllib.parse; print(urllib.parse.quote(sys.argv[1], safe="/"))' "$sample")
timeout 20 "$app" "dropvaneapp://file?path=$encoded" >"$work/second.log" 2>&1 || fail "the second copy did not exit 0"
kill -0 "$first" || fail "the first copy ended"
answer_dialog upload
wait_for 20 stored "$sample" || fail "the handed-over file did not reach the devservice"
echo "ok: a second copy handed the file over and the running copy uploaded it"

# 2. The desktop entry as installed, reached through gio and xdg-open.
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" --component Dropvane >"$work/install.log" 2>&1 ||
  fail "cmake --install failed"
entry="$prefix/share/applications/app.dropvane.DropvaneApp.desktop"
[[ -f $entry ]] || fail "no desktop entry installed"
grep -qx 'MimeType=x-scheme-handler/dropvaneapp;' "$entry" || fail "the entry does not claim the scheme"
mkdir -p "$XDG_DATA_HOME/applications"
cp "$entry" "$XDG_DATA_HOME/applications/"
export PATH="$prefix/bin:$PATH"
gio mime x-scheme-handler/dropvaneapp app.dropvane.DropvaneApp.desktop >/dev/null ||
  fail "gio could not make the entry the scheme's handler"
for opener in "gio open" "xdg-open"; do
  doc="$work/docs/via ${opener% *}.pdf"
  head -c 5000 /dev/urandom >"$doc"
  url="dropvaneapp://file?path=$(python3 -c 'import sys,urllib.parse; print(urllib.parse.quote(sys.argv[1], safe="/"))' "$doc")"
  $opener "$url" >"$work/opener.log" 2>&1 || fail "$opener failed"
  answer_dialog upload
  wait_for 20 stored "$doc" || fail "$opener did not reach the running copy"
  kill -0 "$first" || fail "the first copy ended"
  echo "ok: $opener reached the running copy"
done
[[ $(runs "^$prefix/bin/dropvane|^$app") -le 2 ]] || fail "stray copies are running"

# 3. What a web page can send. A relative path names the running copy's
# folder (here the home folder, full of documents): refused, nothing asked.
head -c 3000 /dev/urandom >"$HOME/in-home.pdf"
before=$(uploads)
xdg-open "dropvaneapp://file?path=." >"$work/opener.log" 2>&1 || fail "xdg-open failed"
refused() { grep -q 'relative path was refused' "$work/first.log"; }
wait_for 20 refused || fail "the relative hand-over was not refused"
has_dialog && fail "a relative hand-over was asked about"
[[ $(uploads) -eq $before ]] || fail "a relative hand-over uploaded something"
echo "ok: a relative hand-over is refused"

# An absolute folder: the question comes up; Upload sends only what lies
# inside it, not a link's target outside, nor hidden files.
mkdir -p "$work/docs/Cancelled"
head -c 4000 /dev/urandom >"$work/docs/Cancelled/cancelled.pdf"
mkdir -p "$work/outside" "$work/docs/Handed/.hidden"
head -c 4000 /dev/urandom >"$work/outside/id_ed25519"
head -c 4000 /dev/urandom >"$work/docs/Handed/.hidden/secret.pdf"
head -c 4000 /dev/urandom >"$work/docs/Handed/.dot.pdf"
head -c 4000 /dev/urandom >"$work/docs/Handed/kept.pdf"
ln -s "$work/outside/id_ed25519" "$work/docs/Handed/invoice.pdf"
url_of() { echo "dropvaneapp://file?path=$(python3 -c 'import sys,urllib.parse; print(urllib.parse.quote(sys.argv[1], safe="/"))' "$1")"; }
sent() { grep -c '^devservice: POST /api/v1/uploads ' "$work/devservice.log" || true; }
before=$(uploads)
posts=$(sent)
xdg-open "$(url_of "$work/docs/Handed")" >"$work/opener.log" 2>&1 || fail "xdg-open failed"
answer_dialog upload
wait_for 20 stored "$work/docs/Handed/kept.pdf" || fail "the folder's document did not arrive"
for outside in "$work/outside/id_ed25519" "$work/docs/Handed/.hidden/secret.pdf" "$work/docs/Handed/.dot.pdf"; do
  stored "$outside" && fail "$(basename "$outside") was uploaded"
done
[[ $(uploads) -eq $((before + 1)) ]] || fail "the hand-over stored $(($(uploads) - before)) files, not 1"
[[ $(sent) -eq $((posts + 1)) ]] || fail "the hand-over sent $(($(sent) - posts)) uploads, not 1"
echo "ok: a handed-over folder is asked about and sends only what lies inside it"

# A page's URL through gio open, as a browser hands it on: a NUL in the path
# would make the system read the key while the question showed a document's
# name. Refused before any question; nothing is sent.
mkdir -p "$work/docs/Documents" "$work/dot-ssh"
head -c 4000 /dev/urandom >"$work/dot-ssh/id_ed25519"
head -c 4000 /dev/urandom >"$work/docs/Documents/Invoice.pdf"
before=$(uploads)
posts=$(sent)
gio open "dropvaneapp://file?path=$work/dot-ssh/id_ed25519%00/../../docs/Documents/Invoice.pdf" \
  >"$work/opener.log" 2>&1 || fail "gio open failed"
nul_refused() { grep -q 'holds a control character was refused' "$work/first.log"; }
wait_for 20 nul_refused || fail "a hand-over with a NUL in its path was not refused"
has_dialog && fail "a hand-over with a NUL in its path was asked about"
stored "$work/dot-ssh/id_ed25519" && fail "the key was uploaded"
[[ $(uploads) -eq $before && $(sent) -eq $posts ]] || fail "a hand-over with a NUL uploaded something"
echo "ok: a path with a NUL is refused before any question"

# The question named report.pdf; the page swaps it for a link to another file
# before the user answers. What is sent must be what was named: nothing.
head -c 4000 /dev/urandom >"$work/docs/report.pdf"
before=$(uploads)
posts=$(sent)
gio open "$(url_of "$work/docs/report.pdf")" >"$work/opener.log" 2>&1 || fail "gio open failed"
wait_for 20 has_dialog || fail "no question came up for report.pdf"
rm "$work/docs/report.pdf"
ln -s "$work/dot-ssh/id_ed25519" "$work/docs/report.pdf"
answer_dialog upload
# A later document shows that the queue has dealt with the swapped one, which
# went ahead of it.
head -c 4000 /dev/urandom >"$work/docs/marker.pdf"
gio open "$(url_of "$work/docs/marker.pdf")" >"$work/opener.log" 2>&1 || fail "gio open failed"
answer_dialog upload
wait_for 20 stored "$work/docs/marker.pdf" || fail "the later document did not arrive"
stored "$work/dot-ssh/id_ed25519" && fail "the link's target was uploaded as report.pdf"
[[ $(uploads) -eq $((before + 1)) && $(sent) -eq $((posts + 1)) ]] || fail "a file swapped after the question was sent"
echo "ok: a file swapped for a link after the question is not sent"

# Cancel sends nothing, and a page that hands over again at once is not
# asked about: after a Cancel, hand-overs are dropped for a while.
before=$(uploads)
posts=$(sent)
xdg-open "$(url_of "$work/docs/Cancelled")" >"$work/opener.log" 2>&1 || fail "xdg-open failed"
answer_dialog cancel
xdg-open "$(url_of "$work/docs/Handed/kept.pdf")" >"$work/opener.log" 2>&1 || fail "xdg-open failed"
ignored() { grep -q 'soon after one was cancelled; ignored' "$work/first.log"; }
wait_for 20 ignored || fail "a hand-over right after a Cancel was not dropped"
has_dialog && fail "a hand-over right after a Cancel was asked about"
stored "$work/docs/Cancelled/cancelled.pdf" && fail "a cancelled hand-over uploaded its file"
[[ $(uploads) -eq $before && $(sent) -eq $posts ]] || fail "a cancelled hand-over uploaded something"
echo "ok: Cancel sends nothing, and what follows at once is dropped"

# 4. Two copies started together leave exactly one.
kill "$first"
wait "$first" 2>/dev/null || true
wait_for 10 bash -c '! dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.GetNameOwner string:app.dropvane.DropvaneApp >/dev/null 2>&1' ||
  fail "the name stayed taken"
"$app" >"$work/a.log" 2>&1 &
a=$!
"$app" >"$work/b.log" 2>&1 &
b=$!
pids+=($a $b)
wait_for 20 owner || fail "neither copy took the name"
running() {
  local n=0 pid
  for pid in $a $b; do kill -0 "$pid" 2>/dev/null && n=$((n + 1)); done
  echo $n
}
at_most_one() { [[ $(running) -le 1 ]]; }
# The copy that gives way may take a moment to end (longer under the sanitizers).
wait_for 20 at_most_one || fail "$(running) copies are running"
[[ $(running) -eq 1 ]] || fail "no copy kept running"
for pid in $a $b; do
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid" || fail "the copy that gave way exited with an error"
  fi
done
echo "ok: of two copies started together one runs"

# No token in anything the processes wrote.
if grep -rqsF -- "$token" "$work"/*.log; then fail "the token reached a log"; fi
echo "PASS"
