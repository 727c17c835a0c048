#!/usr/bin/env bash
# Click-to-paint medians in the window's own engine on the large cooperative (bench/window_clicks.mjs): the
# data set written into a fresh home, then the window driven through WebKitWebDriver under a virtual display.
# Usage: window_clicks.sh path/to/ornaki-bovara path/to/benchmarks [rounds]
set -uo pipefail
bin="${1:?usage: window_clicks.sh ornaki-bovara benchmarks [rounds]}"
benchmarks="${2:?usage: window_clicks.sh ornaki-bovara benchmarks [rounds]}"
export ORNAKI_BIN="$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data/ornaki-bovara" "$work/Documents" "$work/Downloads"
"$benchmarks" --fixture "$work/data/ornaki-bovara" >/dev/null || { echo "the data set could not be written"; exit 1; }
cd "$(dirname "$0")/.."
xvfb-run -a -s "-screen 0 1600x1000x24" node bench/window_clicks.mjs "$work" "${3:-9}"
