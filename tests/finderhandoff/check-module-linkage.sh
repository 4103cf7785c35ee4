#!/bin/sh
# Checks what loading the Nautilus module brings into the file manager:
# no Qt library, and no exported symbols beyond the three entry points.
set -eu
module="$1"

needed=$(readelf -d "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
echo "needed: $needed"
if echo "$needed" | grep -qi 'qt'; then
    echo "FAIL: the module depends on Qt" >&2
    exit 1
fi
echo "$needed" | grep -q '^libnautilus-extension\.so' || { echo "FAIL: not linked to libnautilus-extension" >&2; exit 1; }

exported=$(nm -D --defined-only "$module" | awk '$2 ~ /^[TDBRVW]$/ { print $3 }' | sort)
expected=$(printf '%s\n' nautilus_module_initialize nautilus_module_list_types nautilus_module_shutdown)
if [ "$exported" != "$expected" ]; then
    echo "FAIL: exported symbols differ:" >&2
    echo "$exported" >&2
    exit 1
fi
echo "ok"
