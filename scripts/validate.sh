#!/usr/bin/env bash
# Runs the third-party plug-in validators on a build's bundles: pluginval at
# strictness 10, in process, on the VST3 and on the LV2, once without and once
# with the editor (under xvfb-run), over host rates 22.05-192 kHz and blocks of
# 1-4096 samples; then Steinberg's validator in extensive mode on the VST3.
# Every run is made; any failure fails the script. Logs go to BUILD_DIR/validate/.
#
# usage: scripts/validate.sh [BUILD_DIR]
# PLUGINVAL and VST3_VALIDATOR name the tools (default: ../shared/tools/ next
# to the checkout). Without them the script says so and fails, or passes when
# VALIDATE_OPTIONAL=1.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:-build}" && pwd)
tools="$root/../shared/tools"
pluginval=${PLUGINVAL:-$tools/pluginval}
vst3_validator=${VST3_VALIDATOR:-$tools/vst3-validator}

missing=()
[[ -x "$pluginval" ]] || missing+=("pluginval ($pluginval)")
[[ -x "$vst3_validator" ]] || missing+=("vst3-validator ($vst3_validator)")

if [[ ${#missing[@]} -gt 0 ]]; then
    if [[ "${VALIDATE_OPTIONAL:-0}" == 1 ]]; then
        echo "validate: skipped, not found: ${missing[*]}" >&2
        exit 0
    fi
    echo "validate: not found: ${missing[*]} (set PLUGINVAL and VST3_VALIDATOR, or VALIDATE_OPTIONAL=1 to skip)" >&2
    exit 1
fi

config=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
artefacts="$build_dir/Kalvorine_artefacts/${config:-Release}"
vst3="$artefacts/VST3/Kalvorine.vst3"
lv2="$artefacts/LV2/Kalvorine.lv2"

for bundle in "$vst3" "$lv2"; do
    if [[ ! -d "$bundle" ]]; then
        echo "validate: $bundle is not built" >&2
        exit 1
    fi
done

lv2_uri=$(awk '/^</ { subject = $1 } /a lv2:Plugin/ { gsub(/[<>]/, "", subject); print subject; exit }' "$lv2/manifest.ttl")

# JUCE hosts an LV2 plug-in by its URI, found only under ~/.lv2 and the system
# folders: a scratch home holds a copy of this bundle (and whatever the plug-in
# and pluginval write into a home).
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.lv2"
cp -r "$lv2" "$home/.lv2/"

logs="$build_dir/validate"
rm -rf "$logs"
mkdir -p "$logs"

pluginval_args=(--strictness-level 10 --validate-in-process
                --sample-rates 22050,44100,48000,96000,192000
                --block-sizes 1,16,64,512,1024,4096)

failed=()

run() { # name command...
    local name=$1
    shift
    local log="$logs/$name.log"
    local start=$SECONDS

    if HOME="$home" "$@" >"$log" 2>&1; then
        echo "validate: passed $name ($((SECONDS - start)) s)"
    else
        echo "validate: FAILED $name ($((SECONDS - start)) s), log $log:"
        # A crash leaves no message: the log's last lines show where it stopped.
        { grep -E -i -e 'error|fail|!!!' -e '^Result:' "$log" || tail -n 3 "$log"; } | head -n 20 | sed 's/^/    /' || true
        failed+=("$name")
    fi
}

run pluginval-vst3 "$pluginval" "${pluginval_args[@]}" --skip-gui-tests --validate "$vst3"
run pluginval-vst3-editor xvfb-run -a "$pluginval" "${pluginval_args[@]}" --validate "$vst3"
run pluginval-lv2 "$pluginval" "${pluginval_args[@]}" --skip-gui-tests --validate "$lv2_uri"
run pluginval-lv2-editor xvfb-run -a "$pluginval" "${pluginval_args[@]}" --validate "$lv2_uri"
run vst3-validator "$vst3_validator" -e "$vst3"

if [[ ${#failed[@]} -gt 0 ]]; then
    echo "validate: ${#failed[@]} of 5 runs failed: ${failed[*]}" >&2
    exit 1
fi

echo "validate: all 5 runs passed"
