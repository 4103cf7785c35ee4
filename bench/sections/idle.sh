# shellcheck shell=bash
# Sourced by bench/run, whose set-up (work folder, devservice, test files,
# status) it uses.
# --- (f) the application at rest ---------------------------------------------
# The real application as a user starts it (bench/idle_app.sh): signed in to a
# devservice on the development port, its tab shown, on a private network, bus,
# keyring and display. CPU: its user+system time over the 30 s that begin 30 s
# after its start (nothing may animate, poll or wake while idle). Memory: its
# resident set at the end against that of a minimal Qt Quick window with a tray
# icon, started the same way. Then the dropper opened by a click on the tab and
# the pointer resting on its inbox button: its user+system time over 30 s (the
# soft shadows and the bundled fonts must cost nothing while nothing moves).

readonly IDLE_CPU_GOAL_MS=10
readonly IDLE_RSS_GOAL_RATIO=1.5
readonly IDLE_RSS_GOAL_MIB=72
idle_cpu_name=app_idle_cpu_30s
idle_rss_name=app_idle_rss_vs_minimal_quick_tray
open_cpu_name=app_dropper_open_cpu_30s
missing=""
for tool in Xvfb xwininfo dbus-daemon gnome-keyring-daemon; do
    command -v "$tool" >/dev/null || missing+="$tool "
done
if [[ -n "$missing" ]]; then
    for name in "$idle_cpu_name" "$idle_rss_name" "$open_cpu_name"; do
        echo "$name: SKIPPED (${missing% } missing; scripts/install-deps installs it)"
    done
else
    say "application at rest: 30 s to settle, 30 s measured, 30 s with the dropper open, then the minimal window for 60 s"
    if idle_line="$(bash tests/support/with-private-net bash tests/support/with-secret-service \
        bash tests/support/with-xvfb bash bench/idle_app.sh "$PWD/build/bench" 2>"$work/idle.err")"; then
        idle_error=""
    else
        idle_error="$(grep -m 1 -e 'idle_app.sh:' -e 'with-' "$work/idle.err" || echo 'the idle measurement failed')"
    fi
    if [[ "$idle_line" =~ app_cpu_ms=([0-9.]+)\ app_rss_kib=([0-9]+)\ open_cpu_ms=([0-9.]+)\ minimal_rss_kib=([0-9]+) ]]; then
        app_cpu="${BASH_REMATCH[1]}"
        app_rss_mib="$(calc '%.1f' "${BASH_REMATCH[2]} / 1024")"
        open_cpu="${BASH_REMATCH[3]}"
        minimal_rss_mib="$(calc '%.1f' "${BASH_REMATCH[4]} / 1024")"
        minimal_rss_kib="${BASH_REMATCH[4]}"
        verdict "$app_cpu" "$IDLE_CPU_GOAL_MS" '<'
        echo "$idle_cpu_name: $app_cpu ms CPU over 30 s (goal < $IDLE_CPU_GOAL_MS ms) $VERDICT" \
            "[user+system time of the signed-in application with its tab shown, from 30 s to 60 s after start; 10 ms ticks]"
        ratio="$(calc '%.2f' "${BASH_REMATCH[2]} / $minimal_rss_kib")"
        verdict "$ratio" "$IDLE_RSS_GOAL_RATIO"
        rss_verdict="$VERDICT"
        verdict "$app_rss_mib" "$IDLE_RSS_GOAL_MIB"
        [[ "$rss_verdict" == met ]] || VERDICT="$rss_verdict"
        echo "$idle_rss_name: ${ratio}x, $app_rss_mib MiB" \
            "(goal <= ${IDLE_RSS_GOAL_RATIO}x and <= $IDLE_RSS_GOAL_MIB MiB) $VERDICT" \
            "[VmRSS 60 s after start: application $app_rss_mib MiB, minimal Qt Quick window with a tray icon $minimal_rss_mib MiB]"
        verdict "$open_cpu" "$IDLE_CPU_GOAL_MS" '<'
        echo "$open_cpu_name: $open_cpu ms CPU over 30 s (goal < $IDLE_CPU_GOAL_MS ms) $VERDICT" \
            "[the same application after a click on its tab, the pointer resting on the hovered inbox button; 10 ms ticks]"
    else
        for name in "$idle_cpu_name" "$idle_rss_name" "$open_cpu_name"; do
            failed "$name" "${idle_error:-no figures reported}"
        done
    fi
fi
