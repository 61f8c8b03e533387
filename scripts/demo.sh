#!/usr/bin/env bash
# Renders the built-in demo loop through Kalvorine at its default settings and
# at a few characteristic ones, and draws a spectrogram of every file.
# usage: scripts/demo.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${1:-build}"
render="$build_dir/host/kalvorine-render"
out=demo/out

if [[ ! -x "$render" ]]; then
    echo "demo: $render is not built (run 'make build' first)" >&2
    exit 1
fi

rm -rf "$out"
mkdir -p "$out"

have_sox=1
command -v sox >/dev/null 2>&1 || { have_sox=0; echo "demo: sox not found, no spectrograms" >&2; }

written=()

spectrogram() { # wav title
    if [[ $have_sox == 1 ]]; then
        local png="${1%.wav}.png"
        sox "$1" -n spectrogram -x 900 -y 257 -z 90 -t "$2" -o "$png"
        written+=("$png")
    fi
}

"$render" --make-demo-signal "$out/input.wav" >/dev/null
written+=("$out/input.wav")
spectrogram "$out/input.wav" "Demo loop (input)"

# name | title | settings ("Name=value" sets a parameter, "preset:CATEGORY/NAME"
# applies a preset; in order)
settings=(
    "default|Default settings|"
    "worn|Worn tape: age, dirt, treble loss, wow and hiss|Age=0.7;Dirt=0.55;Frequency response=0.5;Depth=0.3;Rate=0.3;Jitter=0.3;Noise=0.25"
    "wow|Heavy wow and flutter|Depth=0.8;Rate=0.25;Jitter=0.5"
    "delay|Tape delay with feedback|Delay time=0.45;Delay feedback=0.55"
    "azimuth|Azimuth error, mono|Azimuth X=0.8;Azimuth Y=0.7;Stereo=0"
    "grandma|Preset BUS GRANDMA CASSETTE|preset:BUS PROCESSING/BUS GRANDMA CASSETTE"
)

for entry in "${settings[@]}"; do
    IFS='|' read -r name title values <<<"$entry"
    args=()
    if [[ -n "$values" ]]; then
        IFS=';' read -ra pairs <<<"$values"
        for pair in "${pairs[@]}"; do
            if [[ $pair == preset:* ]]; then
                args+=(--preset "${pair#preset:}")
            else
                args+=(--set "$pair")
            fi
        done
    fi
    wav="$out/$name.wav"
    echo "== $title"
    "$render" "${args[@]}" "$out/input.wav" "$wav"
    written+=("$wav")
    spectrogram "$wav" "$title"
done

echo
echo "demo: wrote"
for f in "${written[@]}"; do
    echo "  $f"
done
