#!/usr/bin/env bash
# CPU of the message thread with the editor open, in per cent of one core, at
# display scales 1 and 2: the Standalone (no audio device under Xvfb, so no
# audio) and kalvorine-editor-load in its three modes (idle, stopped, playing).
# Each run measures SECONDS after a 5 s warm-up and is repeated REPEATS times.
#
# usage: bench/editor-cpu.sh [BUILD_DIR] [SECONDS] [REPEATS]
# Needs Xvfb, xprop (x11-utils), gsettings and glib-compile-schemas (libglib2.0-bin).
#
# The Standalone takes its display scale from the desktop's settings: with no
# window manager and no settings daemon that is the GNOME scaling factor that
# gsettings reports, given here through a schema override, and read only when
# the root window says where the work area is.
set -euo pipefail

build=${1:-build}
seconds=${2:-30}
repeats=${3:-3}
warmup=5

standalone="$build/Kalvorine_artefacts/Release/Standalone/Kalvorine"
load="$build/bench/kalvorine-editor-load"

for tool in Xvfb xprop gsettings glib-compile-schemas; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

for file in "$standalone" "$load"; do
    [[ -x $file ]] || { echo "missing: $file (build it first)" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT

# The message thread is the main thread: its clock ticks from /proc.
main_thread_ticks() {
    awk '{ print $14 + $15 }' "/proc/$1/task/$1/stat"
}

for scale in 1 2; do
    schemas="$work/schemas-$scale"
    mkdir -p "$schemas"
    cp /usr/share/glib-2.0/schemas/org.gnome.desktop.interface.gschema.xml \
       /usr/share/glib-2.0/schemas/org.gnome.desktop.enums.xml "$schemas/"
    printf '[org.gnome.desktop.interface]\nscaling-factor=%d\n' "$scale" >"$schemas/90-scale.gschema.override"
    glib-compile-schemas "$schemas"

    # A display of its own; a client stays connected so the server keeps the
    # root window's properties.
    : >"$work/display"
    Xvfb -displayfd 3 -screen 0 2560x1440x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
    pids+=($!)
    until [[ -s $work/display ]]; do sleep 0.1; done
    export DISPLAY=":$(cat "$work/display")"
    xprop -root -spy >/dev/null 2>&1 &
    pids+=($!)
    sleep 0.5
    xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 0, 2560, 1440"

    for ((r = 1; r <= repeats; ++r)); do
        mkdir -p "$work/home"
        HOME="$work/home" GSETTINGS_SCHEMA_DIR="$schemas" "$standalone" >/dev/null 2>&1 &
        app=$!
        sleep "$warmup"
        before=$(main_thread_ticks "$app")
        sleep "$seconds"
        after=$(main_thread_ticks "$app")
        kill "$app"
        wait "$app" 2>/dev/null || true
        ticks_per_second=$(getconf CLK_TCK)
        awk -v t=$((after - before)) -v hz="$ticks_per_second" -v s="$seconds" -v scale="$scale" \
            'BEGIN { printf "standalone scale %s seconds %s message-thread%% %.2f\n", scale, s, 100 * t / hz / s }'

        for mode in idle stopped playing; do
            "$load" --mode "$mode" --scale "$scale" --seconds "$seconds" --warmup "$warmup"
        done
    done

    kill "${pids[@]}" 2>/dev/null || true
    wait 2>/dev/null || true
    pids=()
done
