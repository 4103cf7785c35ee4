# shellcheck shell=bash
# Sourced by bench/run, whose set-up (work folder, devservice, test files,
# status) it uses.
# --- (b) uploads, and (c) peak memory of the same runs ----------------------
# Every side is timed as whole processes from here. The cost of merely starting
# them is measured the same way and subtracted: for ours a run of the same
# program that sets up everything and uploads nothing (--idle), for curl the same
# sequence of openssl and curl processes on an empty file. The idle runs are
# also the memory baseline. Each side's pieces are the same requests on the same
# devservice; curl's pieces are split beforehand, before any clock starts.

say "uploads: $REPEATS rounds"
declare -A samples=() # key -> space-separated values
declare -A errors=()
add() { samples[$1]+="$2 "; }
measure() { # key command...
    local key="$1"
    shift
    if [[ -n "${errors[$key]:-}" ]]; then return 0; fi
    if "$@"; then
        add "$key" "$LAST_US"
        if [[ "$key" == ours_* ]]; then add "${key}_kib" "$LAST_KIB"; fi
        if [[ "$key" == *_direct ]]; then add "${key}_inner" "$LAST_INNER_US"; fi
    else
        errors[$key]="$LAST_ERROR"
    fi
    clear_uploads
}

# One untimed run of ours so that the page cache and the loader are warm;
# curl's warm-up comes before every timed pair (below).
ours_upload "$big" >/dev/null 2>&1 || true
clear_uploads

# What the devservice did last changes what the next upload costs it: the
# first 20 MiB upload after a 100 MiB one took 60 to 100 ms longer, on either side,
# while the devservice's allocator and page cache adjusted. So each kind's pair of timed
# runs follows an untimed upload of the same kind (by curl), and both sides of
# a pair meet the devservice in the same state. Who goes first alternates.
timed_pair() { # kind round
    local ours curl
    case "$1" in
    chunked) ours=(ours_upload "$big") curl=(curl_chunked) ;;
    direct) ours=(ours_upload "$small") curl=(curl_direct) ;;
    parallel) ours=(ours_upload "${parallel[@]}") curl=(curl_parallel) ;;
    esac
    "${curl[@]}" >/dev/null 2>&1 || true
    clear_uploads
    if (($2 % 2 == 1)); then
        measure "ours_$1" "${ours[@]}"
        measure "curl_$1" "${curl[@]}"
    else
        measure "curl_$1" "${curl[@]}"
        measure "ours_$1" "${ours[@]}"
    fi
}

for ((round = 1; round <= REPEATS; round++)); do
    say "round $round/$REPEATS"
    for kind in chunked direct parallel; do timed_pair "$kind" "$round"; done
    measure ours_idle ours_upload --idle
    measure start_chunked tools_start 2 with-openssl
    measure start_direct tools_start 1 without-openssl
done

for kind in chunked direct parallel; do
    case "$kind" in
    chunked) name=upload_chunked_100MiB_vs_curl start=start_chunked ;;
    direct) name=upload_direct_20MiB_vs_curl start=start_direct ;;
    parallel) name=upload_parallel_3x20MiB_vs_curl_parallel start=start_direct ;;
    esac
    problem=""
    for key in "ours_$kind" "curl_$kind" ours_idle "$start"; do
        if [[ -n "${errors[$key]:-}" ]]; then
            problem="${errors[$key]}"
            break
        fi
    done
    if [[ -n "$problem" ]]; then
        failed "$name" "$problem"
        continue
    fi
    # shellcheck disable=SC2086 # the sample lists are meant to split
    {
        ours_us="$(median ${samples[ours_$kind]})"
        idle_us="$(median ${samples[ours_idle]})"
        curl_us="$(median ${samples[curl_$kind]})"
        start_us="$(median ${samples[$start]})"
    }
    ratio="$(calc '%.2f' "($ours_us - $idle_us) / ($curl_us - $start_us)")"
    whole="ours $(ms "$ours_us") ms - $(ms "$idle_us") ms idle run = $(ms "$((ours_us - idle_us))") ms;"
    whole+=" curl $(ms "$curl_us") ms - $(ms "$start_us") ms process start = $(ms "$((curl_us - start_us))") ms"
    if [[ "$kind" == direct ]]; then
        # One request of about 20 ms, while starting the processes takes 20 to
        # 40 ms and jitters by several ms: the difference of whole processes
        # scatters by a third of the figure. Both sides report the transfer's
        # own time instead (upload() to its answer; curl's time_total, from the
        # start of the transfer), and the whole processes are shown beside it.
        # shellcheck disable=SC2086
        {
            ours_inner="$(median ${samples[ours_direct_inner]})"
            curl_inner="$(median ${samples[curl_direct_inner]})"
        }
        inner="$(calc '%.2f' "$ours_inner / $curl_inner")"
        verdict "$inner" 1.20
        echo "$name: ${inner}x (goal <= 1.20x) $VERDICT" \
            "[medians of $REPEATS, the transfer's time inside each process: ours $(ms "$ours_inner") ms, curl $(ms "$curl_inner") ms;" \
            "whole processes less their start: ${ratio}x, $whole]"
        continue
    fi
    verdict "$ratio" 1.20
    echo "$name: ${ratio}x (goal <= 1.20x) $VERDICT [medians of $REPEATS: $whole]"
done

for kind in chunked direct; do
    if [[ "$kind" == chunked ]]; then
        name=peak_rss_chunked_100MiB_above_idle
        goal=16
    else
        name=peak_rss_direct_20MiB_above_idle
        goal=16 # the file is read while it is sent, never held
    fi
    if [[ -n "${errors[ours_$kind]:-}${errors[ours_idle]:-}" ]]; then
        failed "$name" "${errors[ours_$kind]:-${errors[ours_idle]}}"
        continue
    fi
    # shellcheck disable=SC2086
    {
        run_kib="$(median ${samples[ours_${kind}_kib]})"
        idle_kib="$(median ${samples[ours_idle_kib]})"
    }
    delta="$(calc '%.1f' "($run_kib - $idle_kib) / 1024")"
    verdict "$delta" "$goal"
    echo "$name: ${delta} MiB (goal <= $goal MiB) $VERDICT" \
        "[medians of $REPEATS VmHWM: upload $(calc '%.1f' "$run_kib / 1024") MiB, idle $(calc '%.1f' "$idle_kib / 1024") MiB]"
done

# --- (d) following a chunked upload's progress ------------------------------
# The same 100 MiB chunked upload with its progress followed through the
# dropper's throttle (--progress) and without; the CPU time each process used
# (user + system, getrusage, from the upload's start to its end, so the
# process's start-up is left out) is compared. Who goes first alternates. An upload
# takes about 0.2 s of CPU and rounds differ by about 10 ms, while the goal is a
# 2 % difference: at least 9 rounds, so that the medians hold still.
readonly PROGRESS_ROUNDS=$((REPEATS > 9 ? REPEATS : 9))
progress_cpu() { # on|off: sets LAST_CPU_MS and LAST_UPDATES
    local args=(--server "$url/" --token-file "$token_file" --file "$big")
    if [[ "$1" == on ]]; then args+=(--progress); fi
    if ! "$upload_bin" "${args[@]}" >"$work/progress.out" 2>"$work/progress.err"; then
        LAST_ERROR="ours: $(head -n 1 "$work/progress.err")"
        return 1
    fi
    LAST_CPU_MS="$(sed -n 's/.*upload_cpu_ms=\([0-9.]*\).*/\1/p' "$work/progress.out")"
    LAST_UPDATES="$(sed -n 's/.*progress_updates=\([0-9]*\).*/\1/p' "$work/progress.out")"
    [[ -n "$LAST_CPU_MS" ]] || {
        LAST_ERROR="ours: no CPU time reported"
        return 1
    }
}

say "upload progress: $PROGRESS_ROUNDS rounds"
progress_samples_on=""
progress_samples_off=""
progress_updates=""
progress_error=""
for ((round = 1; round <= PROGRESS_ROUNDS && ${#progress_error} == 0; round++)); do
    order=(off on)
    if ((round % 2 == 0)); then order=(on off); fi
    for side in "${order[@]}"; do
        if ! progress_cpu "$side"; then
            progress_error="$LAST_ERROR"
            break
        fi
        clear_uploads
        if [[ "$side" == on ]]; then
            progress_samples_on+="$LAST_CPU_MS "
            progress_updates+="$LAST_UPDATES "
        else
            progress_samples_off+="$LAST_CPU_MS "
        fi
    done
done
name=upload_chunked_100MiB_cpu_progress_on_vs_off
if [[ -n "$progress_error" ]]; then
    failed "$name" "$progress_error"
else
    # shellcheck disable=SC2086 # the sample lists are meant to split
    {
        cpu_on="$(median $progress_samples_on)"
        cpu_off="$(median $progress_samples_off)"
        updates="$(median $progress_updates)"
    }
    extra="$(calc '%.2f' "($cpu_on / $cpu_off - 1) * 100")"
    verdict "$extra" 2
    echo "$name: ${extra} % (goal <= 2 %) $VERDICT" \
        "[medians of $PROGRESS_ROUNDS CPU times: progress on ${cpu_on} ms, off ${cpu_off} ms; ${updates} updates shown per upload]"
fi
