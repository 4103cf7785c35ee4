# shellcheck shell=bash
# Sourced by bench/run, whose set-up (work folder, devservice, test files,
# status) it uses.
# --- (a) SHA-256 of the 100 MiB file --------------------------------------
# Ours is timed inside the process around sha256Hex alone (the application is
# already running when it hashes); openssl is timed as a whole process minus
# the median of the same command on an empty file, which is its start and exit.
# Both thus measure hashing a file that is already in the page cache.

say "sha256: $REPEATS rounds"
cat "$big" "$small" >/dev/null # warm the page cache
expected_sum="$(openssl dgst -sha256 -r "$big")"
expected_sum="${expected_sum%% *}"
"$sha_bin" "$big" >/dev/null # warm-up, not counted
sha_ours=()
sha_tool=()
sha_start=()
sha_error=""
for ((round = 1; round <= REPEATS; round++)); do
    # Alternate who goes first so that drift hits both sides alike.
    if ((round % 2 == 1)); then order=(ours openssl start); else order=(openssl ours start); fi
    for side in "${order[@]}"; do
        case "$side" in
        ours)
            sum=""
            ours_ms=0
            read -r sum ours_ms < <("$sha_bin" "$big") || true
            [[ "$sum" == "$expected_sum" ]] || sha_error="ours: wrong or no digest"
            sha_ours+=("$(calc '%.0f' "$ours_ms * 1000")")
            ;;
        openssl)
            t0=${EPOCHREALTIME/./}
            openssl dgst -sha256 -r "$big" >"$work/sha.out"
            t1=${EPOCHREALTIME/./}
            sha_tool+=($((t1 - t0)))
            ;;
        start)
            t0=${EPOCHREALTIME/./}
            openssl dgst -sha256 -r "$empty" >"$work/sha.out"
            t1=${EPOCHREALTIME/./}
            sha_start+=($((t1 - t0)))
            ;;
        esac
    done
done
if [[ -n "$sha_error" ]]; then
    failed sha256_100MiB_vs_openssl "$sha_error"
else
    ours_us="$(median "${sha_ours[@]}")"
    tool_us="$(median "${sha_tool[@]}")"
    start_us="$(median "${sha_start[@]}")"
    ratio="$(calc '%.2f' "$ours_us / ($tool_us - $start_us)")"
    verdict "$ratio" 1.10
    echo "sha256_100MiB_vs_openssl: ${ratio}x (goal <= 1.10x) $VERDICT" \
        "[medians of $REPEATS: ours $(ms "$ours_us") ms in process;" \
        "openssl $(ms "$tool_us") ms - $(ms "$start_us") ms process start = $(ms "$((tool_us - start_us))") ms]"
fi
