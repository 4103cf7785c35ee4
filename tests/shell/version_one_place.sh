#!/usr/bin/env bash
# One version, kept in debian/changelog: the package's (dpkg's reading) is the
# program's (dropvane --version, which the update check compares), the
# metainfo's and the man pages'. Then a Debian-only bump, like the one that
# once shipped a 0.1.1 package whose program said 0.1.0, configured in a copy
# of the sources: the new version reaches everything the build makes. Last,
# scripts/check-version (which scripts/package runs first) refuses a version
# written anywhere else.
#
#   version_one_place.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2

# shellcheck source=/dev/null
source "$(dirname "$0")/../support/scratch.sh"
scratch version

newest_release() { # METAINFO -> "VERSION DATE"
  python3 -c 'import sys, xml.etree.ElementTree as E
r = E.parse(sys.argv[1]).getroot().find("releases/release")
print(r.get("version"), r.get("date"))' "$1"
}
footer() { sed -n '1s/^\.TH [^"]*"\([^"]*\)" "\([^"]*\)".*/\1, \2/p' "$1"; }

# 1. This build.
version=$(dpkg-parsechangelog -l "$source/debian/changelog" -SVersion)
said=$("$build/Dropvane/dropvane" --version)
[[ $said == "dropvane $version" ]] || fail "the package is $version, dropvane --version says \"$said\""
read -r release _ <<<"$(newest_release "$build/Dropvane/app.dropvane.DropvaneApp.metainfo.xml")"
[[ $release == "$version" ]] || fail "the package is $version, the metainfo's newest release $release"
for page in "$build/Dropvane/dropvane.1" "$build/FinderHandoff/dropvane-handoff.1"; do
  [[ -f $page ]] || continue
  [[ $(footer "$page") == *", Dropvane $version" ]] || fail "$(basename "$page") says $(footer "$page")"
done
"$source/scripts/check-version" "$source" >"$work/check.log" 2>&1 || fail "check-version: $(cat "$work/check.log")"
echo "ok: $version for the package, the program, the metainfo and the man pages"

# 2. A Debian-only bump in a copy of the sources.
mkdir -p "$work/src"
# The checkout's files; where git cannot read the checkout (a root that
# mounts only the work tree), everything but the build folders.
if files=$(cd "$source" && git ls-files -z --cached --others --exclude-standard 2>/dev/null | tr '\0' '\n') &&
  [[ -n $files ]]; then
  (cd "$source" && tr '\n' '\0' <<<"$files" | xargs -0 cp --parents -t "$work/src" 2>/dev/null) || true
else
  tar -C "$source" --exclude=./build --exclude=./.git -cf - . | tar -C "$work/src" -xf -
fi
[[ -f $work/src/CMakeLists.txt && -f $work/src/debian/changelog ]] || fail "could not copy the sources"
changelog=$work/src/debian/changelog
{
  printf 'dropvane (9.8.7) unstable; urgency=medium\n\n'
  printf '  * Packaging only: the icons come as PNG too; and <nothing> else & more.\n\n'
  printf ' -- Dropvane Developers <packages@dropvane.app>  Thu, 7 Jan 2027 10:00:00 +0000\n\n'
  cat "$source/debian/changelog"
} >"$changelog.new"
mv "$changelog.new" "$changelog"
[[ $(dpkg-parsechangelog -l "$changelog" -SVersion) == 9.8.7 ]] || fail "dpkg reads the bump otherwise"
cmake -S "$work/src" -B "$work/build" -G Ninja -DDROPVANE_BUILD_TESTS=OFF -DDROPVANE_BUILD_BENCH=OFF \
  -DDROPVANE_BUILD_DEVSERVICE=OFF >"$work/configure.log" 2>&1 || fail "the copy did not configure"
built=$(python3 -c 'import json, sys
for entry in json.load(open(sys.argv[1])):
    if entry["file"].endswith("Dropvane/app/main.cpp"):
        print(" ".join(w for w in entry["command"].split() if "DROPVANE_VERSION" in w))' \
  "$work/build/compile_commands.json")
[[ $built == '-DDROPVANE_VERSION=\"9.8.7\"' ]] || fail "the program is built with $built"
metainfo=$work/build/Dropvane/app.dropvane.DropvaneApp.metainfo.xml
[[ $(newest_release "$metainfo") == "9.8.7 2027-01-07" ]] || fail "the metainfo's newest release is $(newest_release "$metainfo")"
grep -q '<li>Packaging only: the icons come as PNG too; and &lt;nothing&gt; else &amp; more.</li>' "$metainfo" ||
  fail "the metainfo does not carry the entry's notes"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo lost the earlier releases"
appstreamcli validate --no-net "$metainfo" >"$work/validate.log" 2>&1 || fail "the metainfo is not valid"
[[ $(footer "$work/build/Dropvane/dropvane.1") == "January 2027, Dropvane 9.8.7" ]] ||
  fail "dropvane.1 says $(footer "$work/build/Dropvane/dropvane.1")"
"$source/scripts/check-version" "$work/src" >"$work/check.log" 2>&1 || fail "check-version: $(cat "$work/check.log")"
echo "ok: a bump of debian/changelog alone reaches the program, the metainfo and the man pages"

# 3. A version written elsewhere is refused.
refused() { # WHAT
  if "$source/scripts/check-version" "$work/src" >"$work/check.log" 2>&1; then
    fail "check-version let through $1"
  fi
  echo "ok: check-version refuses $1: $(tail -n1 "$work/check.log")"
}
cp "$work/src/CMakeLists.txt" "$work/CMakeLists.txt"
sed -i 's/^project(Dropvane VERSION [^ ]*/project(Dropvane VERSION 9.8.6/' "$work/src/CMakeLists.txt"
refused "a version in CMakeLists.txt"
cp "$work/CMakeLists.txt" "$work/src/CMakeLists.txt"
sed -i '1s/(9.8.7)/(9.8.7-1)/' "$changelog"
refused "a Debian revision the program cannot say"
sed -i '1s/(9.8.7-1)/(9.8.7)/' "$changelog"
template=$work/src/Dropvane/resources/app.dropvane.DropvaneApp.metainfo.xml.in
sed -i 's|@DROPVANE_METAINFO_RELEASES@|<release version="9.8.7" date="2027-01-07"/>|' "$template"
refused "a release written into the metainfo"
echo "PASS"
