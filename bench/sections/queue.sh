# shellcheck shell=bash
# Sourced by bench/run, whose set-up (work folder, devservice, test files,
# status) it uses.
# --- (d) the upload queue on folders of 100, 1,000 and 10,000 files ---------
# Each run is one process that signs in through SessionStore, drains a few files
# untimed (connections, first requests), then drops one folder of N small .pdf
# files, made before its clock starts, on a new UploadQueue. It reports the time
# of enqueue() and the time until the queue is no longer busy; every item must
# end complete. Per-item cost = that time / N, so a flat cost means the queue
# scales linearly.

readonly QUEUE_SIZES=(100 1000 10000)
declare -A queue_enqueue=() queue_item=() queue_error=()

queue_run() { # N
    local line
    if ! "$queue_bin" --server "$url/" --token-file "$token_file" --files "$1" --work "$work" \
        >"$work/queue.out" 2>"$work/queue.err"; then
        LAST_ERROR="$(head -n 1 "$work/queue.err")"
        return 1
    fi
    line="$(cat "$work/queue.out")"
    [[ "$line" =~ enqueue_ms=([0-9.]+)\ drain_ms=([0-9.]+)\ per_item_ms=([0-9.]+) ]] || {
        LAST_ERROR="no figures reported"
        return 1
    }
    queue_enqueue[$1]+="${BASH_REMATCH[1]} "
    queue_item[$1]+="${BASH_REMATCH[3]} "
}

say "queue: $REPEATS rounds"
queue_run 100 >/dev/null 2>&1 || true # warm-up, not counted
queue_enqueue=()
queue_item=()
clear_uploads
for ((round = 1; round <= REPEATS; round++)); do
    say "round $round/$REPEATS"
    # Alternate the order so that drift hits every size alike.
    if ((round % 2 == 1)); then order=(100 1000 10000); else order=(10000 1000 100); fi
    for n in "${order[@]}"; do
        if [[ -z "${queue_error[$n]:-}" ]] && ! queue_run "$n"; then
            queue_error[$n]="$LAST_ERROR"
        fi
        clear_uploads
    done
done

for n in "${QUEUE_SIZES[@]}"; do
    name="queue_enqueue_${n}_files"
    if [[ -n "${queue_error[$n]:-}" ]]; then
        failed "$name" "${queue_error[$n]}"
        continue
    fi
    # shellcheck disable=SC2086
    value="$(calc '%.2f' "$(median ${queue_enqueue[$n]})")"
    if ((n == 10000)); then
        verdict "$value" 100 '<'
        echo "$name: $value ms (goal < 100 ms) $VERDICT [median of $REPEATS; folder expansion, items, first three starts]"
    else
        echo "$name: $value ms (no goal, for context) [median of $REPEATS]"
    fi
done
for n in "${QUEUE_SIZES[@]}"; do
    name="queue_per_item_$n"
    if [[ -n "${queue_error[$n]:-}" ]]; then
        failed "$name" "${queue_error[$n]}"
        continue
    fi
    # shellcheck disable=SC2086
    value="$(calc '%.3f' "$(median ${queue_item[$n]})")"
    echo "$name: $value ms (no goal of its own; see the growth) [median of $REPEATS; enqueue until idle / $n]"
done
name=queue_per_item_growth_100_to_10000
if [[ -n "${queue_error[100]:-}${queue_error[10000]:-}" ]]; then
    failed "$name" "${queue_error[100]:-${queue_error[10000]}}"
else
    # shellcheck disable=SC2086
    {
        small_item="$(median ${queue_item[100]})"
        large_item="$(median ${queue_item[10000]})"
    }
    ratio="$(calc '%.2f' "$large_item / $small_item")"
    verdict "$ratio" 2.0
    echo "$name: ${ratio}x (goal <= 2.0x) $VERDICT" \
        "[medians of $REPEATS per item: $(calc '%.3f' "$large_item") ms at 10000, $(calc '%.3f' "$small_item") ms at 100]"
fi
