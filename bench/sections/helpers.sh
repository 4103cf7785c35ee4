# shellcheck shell=bash
# Sourced by bench/run, whose set-up (work folder, devservice, test files,
# status) it uses.
# --- helpers ---------------------------------------------------------------

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
ms() { calc '%.1f' "$1 / 1000"; } # microseconds to milliseconds

status=0
VERDICT=""
verdict() { # value goal [comparison, <= unless given]: sets VERDICT to met or MISSED and records a miss
    if awk "BEGIN { exit !($1 ${3:-<=} $2) }"; then
        VERDICT=met
    else
        VERDICT=MISSED
        if ((status < 1)); then status=1; fi
    fi
}
failed() { # name reason
    echo "$1: FAILED ($2)"
    status=2
}

# Each timed command runs between two EPOCHREALTIME reads; LAST_US is the span.
# LAST_INNER_US is the transfer's own time inside the process, where the side
# reports it (ours: elapsed_ms; curl: time_total).
LAST_US=0
LAST_INNER_US=0
LAST_KIB=0
LAST_ERROR=""

# shellcheck disable=SC2317 # called through timed_pair and measure
ours_upload() { # file... | --idle (several files: all at once)
    local t0 t1 args=() f
    if [[ "$1" == --idle ]]; then args=(--idle); else for f in "$@"; do args+=(--file "$f"); done; fi
    t0=${EPOCHREALTIME/./}
    if ! "$upload_bin" --server "$url/" --token-file "$token_file" "${args[@]}" >"$work/ours.out" 2>"$work/ours.err"; then
        LAST_ERROR="ours: $(head -n 1 "$work/ours.err")"
        return 1
    fi
    t1=${EPOCHREALTIME/./}
    LAST_US=$((t1 - t0))
    LAST_INNER_US="$(sed -n 's/.*elapsed_ms=\([0-9.]*\).*/\1/p' "$work/ours.out")"
    LAST_INNER_US="$(calc '%.0f' "${LAST_INNER_US:-0} * 1000")"
    LAST_KIB="$(sed -n 's/.*vmhwm_kib=\([0-9][0-9]*\).*/\1/p' "$work/ours.out")"
    [[ -n "$LAST_KIB" && "$LAST_KIB" -gt 0 ]] || {
        LAST_ERROR="ours: no peak memory reported"
        return 1
    }
}

curl_common=(-sS --noproxy '*' --max-time 120 -H "@$auth_header" -H 'Accept: application/json'
    # curl would announce bodies with "Expect: 100-continue" and wait a round
    # trip; our client sends plain requests, so the comparison does too.
    -H 'Expect:')

# The chunked protocol as a shell would do it: checksum, init, then every piece
# and the completion in one curl process that keeps its connection.
# shellcheck disable=SC2317 # called through timed_pair and measure
curl_chunked() {
    local t0 t1 sum resp id i args=() codes expected
    t0=${EPOCHREALTIME/./}
    sum="$(openssl dgst -sha256 -r "$big")" || {
        LAST_ERROR="openssl failed"
        return 1
    }
    sum="${sum%% *}"
    resp="$(curl "${curl_common[@]}" -H 'Content-Type: application/json' \
        --data-binary "{\"filename\":\"big.pdf\",\"size\":$BIG_BYTES,\"mime_type\":\"application/pdf\",\"checksum\":\"$sum\",\"chunk_size\":$CHUNK_BYTES}" \
        "$url/api/v1/uploads/chunked/init")" || {
        LAST_ERROR="curl: init failed"
        return 1
    }
    [[ "$resp" =~ \"id\":\"([^\"]+)\" ]] || {
        LAST_ERROR="curl: init answer without a session id"
        return 1
    }
    id="${BASH_REMATCH[1]}"
    for ((i = 0; i < ${#pieces[@]}; i++)); do
        ((i > 0)) && args+=(--next)
        args+=("${curl_common[@]}" -o /dev/null -w '%{http_code} ' -F "index=$i"
            -F "chunk=@${pieces[i]};filename=chunk_$i;type=application/octet-stream"
            "$url/api/v1/uploads/chunked/$id/chunk")
    done
    args+=(--next "${curl_common[@]}" -X POST -o /dev/null -w '%{http_code}' "$url/api/v1/uploads/chunked/$id/complete")
    curl "${args[@]}" >"$work/curl.out" || {
        LAST_ERROR="curl: a chunk or the completion failed"
        return 1
    }
    t1=${EPOCHREALTIME/./}
    LAST_US=$((t1 - t0))
    codes="$(cat "$work/curl.out")"
    expected="$(printf '200 %.0s' "${pieces[@]}")201"
    [[ "$codes" == "$expected" ]] || {
        LAST_ERROR="curl: unexpected statuses $codes"
        return 1
    }
}

# shellcheck disable=SC2317 # called through timed_pair and measure
curl_direct() {
    local t0 t1 code total
    t0=${EPOCHREALTIME/./}
    curl "${curl_common[@]}" -F "file=@$small;type=application/pdf" -o /dev/null -w '%{http_code} %{time_total}' \
        "$url/api/v1/uploads" >"$work/curl.out" || {
        LAST_ERROR="curl: the upload failed"
        return 1
    }
    t1=${EPOCHREALTIME/./}
    LAST_US=$((t1 - t0))
    read -r code total <"$work/curl.out"
    LAST_INNER_US="$(calc '%.0f' "${total:-0} * 1000000")"
    [[ "$code" == 201 ]] || {
        LAST_ERROR="curl: status $code"
        return 1
    }
}

# The same three direct uploads from one curl process, all at once.
# shellcheck disable=SC2317 # called through timed_pair and measure
curl_parallel() {
    local t0 t1 args=() i codes
    for ((i = 0; i < ${#parallel[@]}; i++)); do
        ((i > 0)) && args+=(--next)
        args+=("${curl_common[@]}" -F "file=@${parallel[i]};type=application/pdf" -o /dev/null
            -w '%{http_code} ' "$url/api/v1/uploads")
    done
    t0=${EPOCHREALTIME/./}
    curl --parallel --parallel-immediate --parallel-max "${#parallel[@]}" "${args[@]}" >"$work/curl.out" || {
        LAST_ERROR="curl: a parallel upload failed"
        return 1
    }
    t1=${EPOCHREALTIME/./}
    LAST_US=$((t1 - t0))
    codes="$(cat "$work/curl.out")"
    [[ "$codes" == "201 201 201 " ]] || {
        LAST_ERROR="curl: unexpected statuses $codes"
        return 1
    }
}

# What the curl sides pay for starting their processes, with no work to do:
# the same processes in the same order on an empty file.
# shellcheck disable=SC2317 # called through measure
tools_start() { # number of curl processes, with-openssl or without-openssl
    local t0 t1 i out
    t0=${EPOCHREALTIME/./}
    if [[ "$2" == with-openssl ]]; then out="$(openssl dgst -sha256 -r "$empty")"; fi
    for ((i = 0; i < $1; i++)); do out="$(curl -sS --noproxy '*' "file://$empty")"; done
    t1=${EPOCHREALTIME/./}
    LAST_US=$((t1 - t0))
    : "$out"
}
