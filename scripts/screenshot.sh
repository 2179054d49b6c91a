#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes pictures of the main window after it has counted the sample files, on
# a fresh settings store, under a virtual X server of 1400x900 pixels: one at
# the normal scale and one at a scale factor of 1.5.
#   scripts/screenshot.sh [BUILD-DIR] [OUTPUT-FOLDER]
# writes OUTPUT-FOLDER/window.png and OUTPUT-FOLDER/window-scaled-1.5.png
# (docs/ by default).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
output=${2:-docs}
picture="$build/windowpicture"
[ -x "$picture" ] || { echo "screenshot.sh: $picture not found; build first" >&2; exit 1; }
[ -d "$build/Samples" ] || { echo "screenshot.sh: $build/Samples not found" >&2; exit 1; }
mkdir -p "$output"

config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT

take() {
    local scale=$1 file=$2
    rm -rf "${config:?}"/*
    XDG_CONFIG_HOME="$config" QT_SCALE_FACTOR="$scale" QT_QPA_PLATFORM=xcb \
        xvfb-run -a -s "-screen 0 1400x900x24" "$picture" "$file" "$build"
    echo "$file"
}
take 1 "$output/window.png"
take 1.5 "$output/window-scaled-1.5.png"
