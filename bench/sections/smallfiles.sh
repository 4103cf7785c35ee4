# shellcheck shell=bash
# Sourced by bench/run, whose set-up (work folder, status) it uses;
# `bench/run smallfiles` runs it alone.
# --- (i) many small files at line rate -------------------------------------
# A folder of N documents of 20 KiB handed to the running application (bench
# build, signed in to a devservice on loopback, a fresh application per run)
# as "Add to Dropvane" on a folder does, timed from the hand-over until the
# devservice holds all N; against one `curl --parallel --parallel-max 3`
# process sending the same N multipart requests to the same devservice, timed
# as a whole process (bench/manyfiles_app.sh). At 2,000 and 10,000 files, so
# that the cost per file can be seen to stay flat.

readonly MANY_SIZES=(2000 10000)
readonly MANY_BYTES=20480
many_names=(many_small_files_2000_vs_curl many_small_files_10000_vs_curl
    many_small_files_per_file_growth_2000_to_10000)
missing=""
for tool in Xvfb dbus-daemon gdbus xwininfo; do
    command -v "$tool" >/dev/null || missing+="$tool "
done
if [[ -n "$missing" ]]; then
    for name in "${many_names[@]}"; do
        echo "$name: SKIPPED (${missing% } missing; scripts/install-deps installs it)"
    done
else
    say "many small files: ${MANY_SIZES[*]} files of $MANY_BYTES bytes, $REPEATS rounds, application and curl in turns"
    declare -A many_ours=() many_curl=() many_cpu=()
    many_error=""
    if ! bash tests/support/with-private-net bash tests/support/with-secret-service \
        bash tests/support/with-xvfb bash bench/manyfiles_app.sh "$PWD/build/bench" "$REPEATS" "$MANY_BYTES" \
        "${MANY_SIZES[@]}" >"$work/many.out" 2>"$work/many.err"; then
        many_error="$(grep -m 1 -e 'manyfiles_app.sh:' -e 'with-' "$work/many.err" || echo 'the measurement failed')"
    fi
    while read -r line; do
        if [[ "$line" =~ side=ours\ files=([0-9]+)\ ms=([0-9]+)\ cpu_ms=([0-9.]+) ]]; then
            many_ours[${BASH_REMATCH[1]}]+="${BASH_REMATCH[2]} "
            many_cpu[${BASH_REMATCH[1]}]+="${BASH_REMATCH[3]} "
        elif [[ "$line" =~ side=curl\ files=([0-9]+)\ ms=([0-9]+) ]]; then
            many_curl[${BASH_REMATCH[1]}]+="${BASH_REMATCH[2]} "
        fi
    done <"$work/many.out"
    for n in "${MANY_SIZES[@]}"; do
        name="many_small_files_${n}_vs_curl"
        if [[ -n "$many_error" || -z "${many_ours[$n]:-}" || -z "${many_curl[$n]:-}" ]]; then
            failed "$name" "${many_error:-no figures reported}"
            continue
        fi
        # shellcheck disable=SC2086
        {
            ours_ms="$(median ${many_ours[$n]})"
            curl_ms="$(median ${many_curl[$n]})"
            cpu_ms="$(median ${many_cpu[$n]})"
        }
        ratio="$(calc '%.2f' "$ours_ms / $curl_ms")"
        verdict "$ratio" 1.5
        echo "$name: ${ratio}x (goal <= 1.5x) $VERDICT [medians of $REPEATS: application $ours_ms ms" \
            "(its CPU $cpu_ms ms), curl --parallel-max 3 $curl_ms ms; $n files of $MANY_BYTES bytes]"
    done
    name=many_small_files_per_file_growth_2000_to_10000
    if [[ -n "$many_error" || -z "${many_ours[2000]:-}" || -z "${many_ours[10000]:-}" ]]; then
        failed "$name" "${many_error:-no figures reported}"
    else
        # shellcheck disable=SC2086
        {
            per_small="$(calc '%.3f' "$(median ${many_ours[2000]}) / 2000")"
            per_large="$(calc '%.3f' "$(median ${many_ours[10000]}) / 10000")"
        }
        ratio="$(calc '%.2f' "$per_large / $per_small")"
        verdict "$ratio" 1.25
        echo "$name: ${ratio}x (goal <= 1.25x) $VERDICT [application per file: $per_large ms at 10000, $per_small ms at 2000]"
    fi
fi
