# shellcheck shell=bash
# Sourced by bench/run, whose set-up (work folder, devservice, test files,
# status) it uses.
# --- (g) the fault soak -------------------------------------------------------
# 1,000 files (mostly small, 3 sent in pieces) through the real queue against
# an in-process devservice injecting seeded faults into 20% of the upload
# requests; then the faults stop and every failed item is retried. Goals:
# none stuck or lost, every failure one of the engine's texts, all complete
# after the retry, every stored copy byte-identical, no token in the output,
# resident memory at the end within 10 MiB of its level after 100 files.

readonly SOAK_FILES=1000
readonly SOAK_SEED=1
name=fault_soak_${SOAK_FILES}_files
say "fault soak: $SOAK_FILES files, seed $SOAK_SEED"
if "$soak_bin" "$SOAK_FILES" "$SOAK_SEED" >"$work/soak.out" 2>"$work/soak.err"; then
    soak_verdict=met
else
    soak_verdict=MISSED
    status=1
fi
soak_line="$(grep -m 1 '^soak: files=' "$work/soak.out" || true)"
if [[ -z "$soak_line" ]]; then
    failed "$name" "$(tail -n 1 "$work/soak.err" || echo 'the soak reported nothing')"
else
    echo "$name: goals $soak_verdict [${soak_line#soak: }]"
    sed -n 's/^soak: failures: /  failures during the faults: /p; s/^soak: unexpected/  unexpected/p' "$work/soak.out"
fi
