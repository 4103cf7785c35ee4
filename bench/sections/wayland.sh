# shellcheck shell=bash
# Sourced by bench/run, whose set-up (work folder, status, helpers) it uses.
# --- (g) the dock on a headless GNOME Wayland session -------------------------
# The real application started plainly in mutter with Xwayland (on its own
# private network, bus, keyring and session: tests/shell/wayland_session.py and
# tests/shell/wayland_drags.py), with input through mutter's remote desktop.
# The delay runs from the drag's end (the injected button release, or the
# file's arrival at the devservice after a drop) until the window stands at the
# tab again: what the user waits for the dock to tuck itself away. Goals: the
# collapse delay (3 s after a drag's end, 4 s after a drop) plus the animation
# and the test's polling; for a native Wayland drag that ends elsewhere, plus
# the time the drag monitor takes to see its data gone. The figures are timers,
# not speed: the sessions run on the dev build, which alone has the fixture that
# signs an account in.

wayland_names=(dock_collapse_after_wayland_drop dock_collapse_after_wayland_drag_elsewhere
    dock_collapse_after_x11_drag_elsewhere dock_collapse_after_long_wayland_drop
    dock_collapse_after_x11_drop_pointer_on_wayland)
wayland_keys=(wayland-drop wayland-elsewhere x11-elsewhere wayland-long-drop x11-drop-wayland)
wayland_goals=(6.5 7.5 3.5 5.0 5.0)
wayland_what=("button release to the window back at the tab" "button release to the window back at the tab"
    "button release to the window back at the tab" "file arrived after a 10 s drag to the window back at the tab"
    "file arrived to the window back at the tab, the pointer then over a Wayland window")
missing=""
for tool in mutter Xwayland; do
    command -v "$tool" >/dev/null || missing+="$tool "
done
if [[ -n "$missing" ]]; then
    for name in "${wayland_names[@]}"; do
        echo "$name: SKIPPED (${missing% } missing; scripts/install-deps installs it)"
    done
else
    say "wayland: the application in a headless mutter session, five drags in two sessions"
    python_gi=$(command -v /usr/bin/python3 || command -v python3)
    wayland_error=""
    if ! { cmake --preset dev && cmake --build build/dev --target dropvane dropvane-devservice \
        dropvane_seed_account; } >"$work/wayland-build.log" 2>&1; then
        wayland_error="the dev build failed"
    else
        : >"$work/wayland.out"
        for script in wayland_session.py wayland_drags.py; do
            if ! bash tests/support/with-private-net bash tests/support/with-secret-service \
                bash tests/support/with-mutter --keep-bus "$python_gi" "tests/shell/$script" \
                "$PWD/build/dev" "$PWD" >>"$work/wayland.out" 2>>"$work/wayland.err"; then
                wayland_error="$(grep -m 1 -e '^FAIL' "$work/wayland.out" || echo "the $script run failed")"
            fi
        done
    fi
    for i in "${!wayland_names[@]}"; do
        value="$(sed -n "s/^delay ${wayland_keys[i]} \([0-9.]*\)$/\1/p" "$work/wayland.out")"
        if [[ -z "$value" ]]; then
            failed "${wayland_names[i]}" "${wayland_error:-not measured}"
            continue
        fi
        verdict "$value" "${wayland_goals[i]}"
        echo "${wayland_names[i]}: $value s (goal <= ${wayland_goals[i]} s) $VERDICT" \
            "[${wayland_what[i]}, mutter 1280x800 with Xwayland${wayland_error:+; $wayland_error}]"
    done
fi
