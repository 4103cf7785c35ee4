#!/bin/sh
# Checks what loading a file-manager module brings into the file manager:
# no Qt library, its extension library, and no exported symbols beyond the
# three entry points (the linker's own section markers aside).
#
#   check-module-linkage.sh MODULE nautilus|caja
set -eu
module="$1"
manager="$2"

needed=$(readelf -d "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
echo "needed: $needed"
if echo "$needed" | grep -qi 'qt'; then
    echo "FAIL: the module depends on Qt" >&2
    exit 1
fi
echo "$needed" | grep -q "^lib${manager}-extension\.so" || { echo "FAIL: not linked to lib${manager}-extension" >&2; exit 1; }

exported=$(nm -D --defined-only "$module" | awk '$2 ~ /^[TDBRVW]$/ { print $3 }' | grep -vx -e __bss_start -e _edata -e _end | sort)
expected=$(printf '%s\n' "${manager}_module_initialize" "${manager}_module_list_types" "${manager}_module_shutdown")
if [ "$exported" != "$expected" ]; then
    echo "FAIL: exported symbols differ:" >&2
    echo "$exported" >&2
    exit 1
fi
echo "ok"
