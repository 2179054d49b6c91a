#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The main job of `make run`: the desktop program on the bundled samples when
# a display is available, otherwise the counter on the samples.
set -euo pipefail
build=${1:-build}
samples="$build/Samples"
if [ ! -d "$samples" ]; then
    samples=$(mktemp -d)
    trap 'rm -rf "$samples"' EXIT
    python3 fixtures/makepdf.py letter "$samples/letter.pdf"
    python3 fixtures/makepdf.py report "$samples/report.pdf"
    python3 fixtures/makepdf.py image "$samples/scanned.pdf"
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$build/tallywick" ]; then
    exec "$build/tallywick"
fi
echo "No display found: counting the samples with tallywick-count."
"$build/tallywick-count" "$samples" || [ $? -eq 1 ]
