#!/usr/bin/env bash
# The icons the build installs, found by GTK without its SVG loader: Caja's
# and Nautilus's menu item (16 to 48 pixels) and the application's (16 to
# 256). Installs both components into a scratch prefix first.
#
#   icons_without_svg.sh BUILD_DIR PYTHON_WITH_GI
set -euo pipefail
build=$1
python=$2
if [[ -z $python ]] || ! "$python" -c 'import gi; gi.require_version("Gtk", "3.0")' 2>/dev/null; then
  echo "SKIP: no Python with GTK 3 bindings (python3-gi, gir1.2-gtk-3.0)"
  exit 77
fi
prefix=$(mktemp -d "${TMPDIR:-/tmp}/dropvane-icons.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
for component in FinderHandoff Dropvane; do
  cmake --install "$build" --prefix "$prefix" --component "$component" >/dev/null
done
status=0
"$python" "$(dirname "$0")/icons_without_svg.py" "$prefix" app.dropvane.ContextMenuIcon 16,22,24,32,48 || status=1
"$python" "$(dirname "$0")/icons_without_svg.py" "$prefix" app.dropvane.DropvaneApp 16,22,24,32,48,64,128,256 ||
  status=1
exit $status
