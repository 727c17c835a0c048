#!/usr/bin/env bash
# The tests in the window's own engine: starts a virtual display when none is given, then node's test runner
# over tests/window/*.test.mjs (each test starts the application through WebKitWebDriver).
# Usage: run.sh path/to/ornaki-bovara
set -uo pipefail
bin="${1:?usage: run.sh path/to/ornaki-bovara}"
export ORNAKI_BIN="$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")"
here="$(cd "$(dirname "$0")" && pwd)"
for tool in xvfb-run WebKitWebDriver node; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool absent"; exit 1; }
done
cd "$here/../.."
exec xvfb-run -a -s "-screen 0 1600x1000x24" node --test --test-concurrency=1 tests/window/
