#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes pictures of the main window under a virtual X server of 1400x900
# pixels, each on a fresh settings store: after counting the sample files at
# the size the program chooses, once at the normal scale and once at a scale
# factor of 1.5; and maximised, after counting PDFs with long names and
# six-digit totals, sorted by their words; and the price quote of the sample
# files.
#   scripts/screenshot.sh [BUILD-DIR] [OUTPUT-FOLDER]
# writes OUTPUT-FOLDER/window.png, OUTPUT-FOLDER/window-scaled-1.5.png,
# OUTPUT-FOLDER/window-maximised.png and OUTPUT-FOLDER/price-quote.png (docs/
# by default).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
output=${2:-docs}
picture="$build/windowpicture"
[ -x "$picture" ] || { echo "screenshot.sh: $picture not found; build first" >&2; exit 1; }
[ -d "$build/Samples" ] || { echo "screenshot.sh: $build/Samples not found" >&2; exit 1; }
mkdir -p "$output"

config=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$config" "$work"' EXIT
pdfs="$work/Client documents"
mkdir "$pdfs"

make() {
    python3 fixtures/makepdf.py "$@"
}
make bomb "$pdfs/Annual report of the Marbleton stoneworks to the shareholders, with every appendix.pdf" \
    --pages 24 --repeats 10
make bomb "$pdfs/Translation memory export - client Acme - project 4711 - batch 3 of 12.pdf" \
    --pages 8 --repeats 6
make image "$pdfs/scanned_document_with_a_rather_long_name_from_the_archive_of_2019.pdf" --pages 3
make text "$pdfs/Übersetzung des Benutzerhandbuchs, zweite überarbeitete Auflage.pdf" \
    --page "Übersetzung des Benutzerhandbuchs|Zweite, überarbeitete Auflage" \
    --page "Kapitel 1: Erste Schritte mit dem Programm"
make letter "$pdfs/letter.pdf"
make report "$pdfs/report.pdf"

take() {
    local scale=$1 file=$2
    shift 2
    rm -rf "${config:?}"/*
    XDG_CONFIG_HOME="$config" QT_SCALE_FACTOR="$scale" QT_QPA_PLATFORM=xcb \
        xvfb-run -a -s "-screen 0 1400x900x24" "$picture" "$file" "$build" "$@"
    echo "$file"
}
take 1 "$output/window.png"
take 1.5 "$output/window-scaled-1.5.png"
take 1 "$output/window-maximised.png" --maximised "$pdfs"
take 1 "$output/price-quote.png" --quote
