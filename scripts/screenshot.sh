#!/usr/bin/env bash
# Takes a picture of the main window, as it opens on a fresh settings store,
# under a virtual X server: scripts/screenshot.sh [BUILD-DIR] [OUTPUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
output=${2:-docs/window.png}
program="$build/tallywick"
[ -x "$program" ] || { echo "screenshot.sh: $program not found; build first" >&2; exit 1; }
mkdir -p "$(dirname "$output")"

config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT

XDG_CONFIG_HOME="$config" xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    set -euo pipefail
    program=$1 output=$2
    "$program" &
    pid=$!
    # A termination signal closes the window as the user would.
    trap "kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true" EXIT
    window=""
    for _ in $(seq 1 100); do
        # The top-level window of class tallywick, not the hidden helper windows.
        window=$(xwininfo -root -tree |
            awk "/\"Tallywick\": \\(\"tallywick\" \"Tallywick\"\\)/ { print \$1; exit }")
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || { echo "screenshot.sh: the window did not appear" >&2; exit 1; }
    sleep 1
    import -window "$window" "$output"
' bash "$program" "$output"
echo "$output"
