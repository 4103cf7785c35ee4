# shellcheck shell=bash
# Sourced by bench/run, whose set-up (work folder, devservice, test files,
# status) it uses.
# --- (e) the dock opened by drags, and its CPU time during a text drag -------
# One process on a private Xvfb (tests/support/with-xvfb): the real controller,
# drag monitor and window, signed in, dragging from a Qt drag source with
# xdotool. The latency runs from this program's own receipt of XFixes' report
# of a new XdndSelection owner (read on a thread of its own) to the
# controller's switch to dropper; the dock is collapsed back to its tab between
# drags. The CPU figure is the process's user+system time over 10 s of
# continuous text dragging against 10 s of idling just before.

readonly DRAGS=20
readonly CPU_SECONDS=10
readonly CPU_NOISE_MS=20 # 0.2% of one core over the stretch
latency_name="dock_open_latency_median_${DRAGS}_drags"
cpu_name=dock_idle_cpu_during_text_drag
missing=""
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || missing+="$tool "
done
if [[ -n "$missing" ]]; then
    for name in "$latency_name" "$cpu_name"; do
        echo "$name: SKIPPED (${missing% } missing; scripts/install-deps installs it)"
    done
else
    say "dock: $DRAGS file drags, then $CPU_SECONDS s idle and $CPU_SECONDS s of text drag on a private Xvfb"
    if QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software bash tests/support/with-xvfb \
        "$drag_bin" --drags "$DRAGS" --cpu-seconds "$CPU_SECONDS" --source "$drag_source_bin" \
        >"$work/drag.out" 2>"$work/drag.err"; then
        drag_error=""
    else
        drag_error="$(grep -m 1 -e 'dropvane-bench-drag:' -e 'with-xvfb:' "$work/drag.err" || echo 'the drag bench failed')"
    fi
    lat_list="$(sed -n 's/^open_latency_ms=\([0-9.,]*\)$/\1/p' "$work/drag.out")"
    if [[ -z "$lat_list" ]]; then
        failed "$latency_name" "${drag_error:-no latencies reported}"
    else
        IFS=, read -r -a lats <<<"$lat_list"
        if ((${#lats[@]} != DRAGS)); then
            failed "$latency_name" "${#lats[@]} latencies reported, not $DRAGS"
        else
            value="$(calc '%.1f' "$(median "${lats[@]}")")"
            mapfile -t sorted < <(printf '%s\n' "${lats[@]}" | sort -g)
            verdict "$value" 50
            echo "$latency_name: $value ms (goal <= 50 ms) $VERDICT" \
                "[median of $DRAGS Qt file drags, min ${sorted[0]} ms, max ${sorted[-1]} ms;" \
                "XdndSelection owner report on a second X connection to modeChanged to dropper]"
        fi
    fi
    cpu_line="$(grep -m 1 '^idle_cpu_ms=' "$work/drag.out" || true)"
    if [[ "$cpu_line" =~ ^idle_cpu_ms=([0-9.]+)\ drag_cpu_ms=([0-9.]+)$ ]]; then
        idle_cpu="${BASH_REMATCH[1]}"
        drag_cpu="${BASH_REMATCH[2]}"
        delta="$(calc '%.1f' "$drag_cpu - $idle_cpu")"
        verdict "$delta" "$CPU_NOISE_MS" '<'
        echo "$cpu_name: $drag_cpu ms CPU over $CPU_SECONDS s" \
            "(goal: no measurable increase over idle, i.e. increase < $CPU_NOISE_MS ms = 0.2% of a core) $VERDICT" \
            "[idle $idle_cpu ms over $CPU_SECONDS s; increase $delta ms; user+system time of the whole process]"
    else
        failed "$cpu_name" "${drag_error:-no CPU times reported}"
    fi
fi
