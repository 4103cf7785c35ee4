# shellcheck shell=bash
# Sourced by bench/run, whose set-up (work folder, status) it uses.
# --- (h) a file manager's selection handed to the running application ---------
# dropvane-handoff with 200 files against the running application (bench
# build) on a private bus and display (bench/handover_app.sh): the time from
# its start until it returns, which it does once the application has answered,
# after putting all 200 in its queue; and the most processes of either program
# running at once meanwhile (the application itself counts one).

readonly HANDOVER_GOAL_MS=1000
readonly HANDOVER_PEAK_GOAL=2
handover_time_name=handover_200_files_until_queued
handover_peak_name=handover_200_files_peak_processes
missing=""
for tool in Xvfb dbus-daemon pgrep; do
    command -v "$tool" >/dev/null || missing+="$tool "
done
if [[ -n "$missing" ]]; then
    for name in "$handover_time_name" "$handover_peak_name"; do
        echo "$name: SKIPPED (${missing% } missing; scripts/install-deps installs it)"
    done
else
    say "hand-over: 200 files from dropvane-handoff to the running application, $REPEATS times"
    if handover_line="$(bash tests/support/with-private-bus bash tests/support/with-xvfb \
        bash bench/handover_app.sh "$PWD/build/bench" "$REPEATS" 2>"$work/handover.err")"; then
        handover_error=""
    else
        handover_error="$(grep -m 1 -e 'handover_app.sh:' -e 'with-' "$work/handover.err" || echo 'the hand-over bench failed')"
    fi
    if [[ "$handover_line" =~ handover_ms=([0-9.,]+)\ peak_processes=([0-9]+) ]]; then
        IFS=, read -r -a handover_times <<<"${BASH_REMATCH[1]}"
        handover_peak="${BASH_REMATCH[2]}"
        handover_median="$(median "${handover_times[@]}")"
        verdict "$handover_median" "$HANDOVER_GOAL_MS" '<'
        echo "$handover_time_name: $handover_median ms median (goal < $HANDOVER_GOAL_MS ms) $VERDICT" \
            "[wall time of dropvane-handoff until the application's answer, sent once all 200 are queued; runs: ${handover_times[*]} ms]"
        verdict "$handover_peak" "$HANDOVER_PEAK_GOAL"
        echo "$handover_peak_name: $handover_peak (goal <= $HANDOVER_PEAK_GOAL) $VERDICT" \
            "[most dropvane and dropvane-handoff processes at once, sampled every 5 ms; the running application is one]"
    else
        for name in "$handover_time_name" "$handover_peak_name"; do
            failed "$name" "${handover_error:-no figures reported}"
        done
    fi
fi
