#!/usr/bin/env bash
# The layer check catches an include that goes up, and passes one that goes down.
set -euo pipefail
check="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch"/{platform,service,session,update,app}

fails=0
expect() { # outcome description ; runs the check on the scratch tree
    local want="$1" what="$2" out rc=0
    out="$("$check" "$scratch" 2>&1)" || rc=$?
    if [[ "$want" == pass && $rc -ne 0 ]] || [[ "$want" == fail && $rc -eq 0 ]]; then
        echo "FAIL: $what: exit $rc: $out"
        fails=$((fails + 1))
    else
        echo "ok: $what"
    fi
    LAST="$out"
}

printf '#include "platform/Clock.h"\n#include "Clock.h"\n#include <QObject>\n' >"$scratch/service/AppConfig.cpp"
printf '#include "service/AppConfig.h"\n#include "platform/Clock.h"\n' >"$scratch/update/UpdateChecker.cpp"
printf '#include "update/SoftwareUpdater.h"\n#include "session/SessionStore.h"\n' >"$scratch/app/AppDelegate.h"
expect pass "downward and sibling includes"

printf '#include "Clock.h"\n  #  include "service/AppConfig.h"\n' >"$scratch/platform/UpdateChecker.cpp"
expect fail "platform including service"
[[ "$LAST" == *"platform/UpdateChecker.cpp:2: platform/ must not include service/AppConfig.h"* ]] ||
    { echo "FAIL: the offending line is not named: $LAST"; fails=$((fails + 1)); }
rm "$scratch/platform/UpdateChecker.cpp"

printf '#include "app/AppDelegate.h"\n' >"$scratch/update/DesktopUpdater.h"
expect fail "update including the shell"
rm "$scratch/update/DesktopUpdater.h"

printf '#include "session/SessionStore.h"\n' >"$scratch/service/KeychainManager.cpp"
expect fail "service including session"
rm "$scratch/service/KeychainManager.cpp"

expect pass "clean again"
echo "$((6 - fails)) passed, $fails failed"
((fails == 0))
