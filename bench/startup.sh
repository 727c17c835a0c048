#!/usr/bin/env bash
# Start-up on the large cooperative: the data set written into a fresh data folder, the real window started
# under a virtual X server, and the time from launch to the first frame painted with the dashboard, for a
# few runs (the first one also pays for a cold page engine). Each run also starts the window on an empty
# store, the machine's own start, so what the data costs can be read apart; then the worker's part alone.
# Usage: startup.sh path/to/ornaki-bovara path/to/benchmarks [runs]
set -uo pipefail

if [[ "${1:-}" != "--inside-display" ]]; then
    bin="${1:?usage: startup.sh ornaki-bovara benchmarks [runs]}"
    benchmarks="${2:?usage: startup.sh ornaki-bovara benchmarks [runs]}"
    exec xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" --inside-display "$bin" "$benchmarks" "${3:-3}"
fi

bin="$2" benchmarks="$3" runs="$4"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/full/home" "$work/full/data/ornaki-bovara" "$work/empty/home" "$work/empty/data"
"$benchmarks" --fixture "$work/full/data/ornaki-bovara" >/dev/null || { echo "the data set could not be written"; exit 1; }

# Milliseconds from launch to the dashboard painted, for the data folder under "$1"; nothing when it was not.
painted_after()
{
    local start pid painted=""
    rm -f "$work/out.txt" # the last run's line must not be read before this run's output replaces it
    start=$(date +%s%3N)
    HOME="$1/home" XDG_DATA_HOME="$1/data" ORNAKI_PRINT_READY=1 "$bin" >"$work/out.txt" 2>"$work/err.txt" &
    pid=$!
    for ((i = 0; i < 600; i++)); do
        painted="$(sed -n 's/^Tableau de bord peint : \([0-9]*\)$/\1/p' "$work/out.txt")"
        [[ -n "$painted" ]] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    if [[ -z "$painted" ]]; then
        tail -n 20 "$work/err.txt" "$work/out.txt" >&2
        return 1
    fi
    echo $((painted - start))
}

for ((run = 1; run <= runs; run++)); do
    empty="$(painted_after "$work/empty")"
    full="$(painted_after "$work/full")"
    if [[ -z "$empty" || -z "$full" ]]; then
        echo "run $run: the dashboard was not painted"
        exit 1
    fi
    echo "run $run: start to dashboard painted $full ms (empty store: $empty ms)"
done
# The window's worker alone: the application built on the data set and its first screen drawn, in a fresh
# process, as the window does it while its page engine starts.
"$benchmarks" --first-screen "$work/full/data/ornaki-bovara"
