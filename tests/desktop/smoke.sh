#!/usr/bin/env bash
# Desktop smoke test: starts the real window under a virtual X server with a fresh home folder, waits for
# the window "ORNAKI Bovara" at its size and centred, waits until the page has drawn something, checks the
# French menu as the window built it (ORNAKI_PRINT_MENU=1 prints it on start) and, under an English system
# locale, that the page writes dates day/month/year (ORNAKI_PRINT_LANGUAGE=1), saves a screenshot beside
# the executable and quits with Ctrl+Q, expecting a clean exit; then that a store that cannot be opened
# ends the start with its message; last, the restore path in the window itself (restore_check.mjs: a backup,
# a change, the restore, the data back after the reload), driven through WebKitWebDriver.
# Usage: smoke.sh path/to/ornaki-bovara
set -uo pipefail

readonly SCREEN_W=1600 SCREEN_H=1000
readonly WIN_W=1440 WIN_H=900
readonly MENU_BAR_H=40   # generous: the page area is sampled below it
readonly WAIT_S=60

if [[ "${1:-}" != "--inside-display" ]]; then
    bin="${1:?usage: smoke.sh path/to/ornaki-bovara}"
    bin="$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")"
    for tool in xvfb-run xdotool import node WebKitWebDriver; do
        command -v "$tool" >/dev/null || { echo "FAIL: $tool absent"; echo "0 passed, 1 failed"; exit 1; }
    done
    exec xvfb-run -a -s "-screen 0 ${SCREEN_W}x${SCREEN_H}x24" bash "$0" --inside-display "$bin"
fi

bin="$2"
here="$(cd "$(dirname "$0")" && pwd)"
shot_dir="${ORNAKI_SCREENSHOT_DIR:-$(dirname "$bin")}"
work="$(mktemp -d)"
pid=""

cleanup()
{
    if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail()
{
    echo "FAIL: $*"
    if [[ -s "$work/stderr.txt" ]]; then
        echo "--- stderr of the window:"
        tail -n 40 "$work/stderr.txt"
    fi
    echo "0 passed, 1 failed"
    exit 1
}

# Seconds left before the shared deadline.
deadline=$((SECONDS + WAIT_S))
time_left() { ((SECONDS < deadline)); }

mkdir -p "$work/home" "$work/data"
# An English system locale: the page must still write dates day/month/year.
LC_ALL=C.UTF-8 LANG=C.UTF-8 HOME="$work/home" XDG_DATA_HOME="$work/data" ORNAKI_PRINT_MENU=1 ORNAKI_PRINT_LANGUAGE=1 \
    "$bin" >"$work/stdout.txt" 2>"$work/stderr.txt" &
pid=$!

# 1. The window appears, titled and sized as the product's main window, centred on the screen.
wid=""
while time_left; do
    kill -0 "$pid" 2>/dev/null || fail "the program ended before showing its window"
    wid="$(xdotool search --onlyvisible --name '^ORNAKI Bovara$' 2>/dev/null | head -n 1)"
    [[ -n "$wid" ]] && break
    sleep 0.5
done
[[ -n "$wid" ]] || fail "no window titled \"ORNAKI Bovara\" after ${WAIT_S} s"

title="$(xdotool getwindowname "$wid")"
[[ "$title" == "ORNAKI Bovara" ]] || fail "window title is \"$title\""

eval "$(xdotool getwindowgeometry --shell "$wid")"   # sets X, Y, WIDTH, HEIGHT
[[ "$WIDTH" == "$WIN_W" && "$HEIGHT" == "$WIN_H" ]] || fail "window is ${WIDTH}x${HEIGHT}, expected ${WIN_W}x${WIN_H}"
[[ "$X" == $(((SCREEN_W - WIN_W) / 2)) && "$Y" == $(((SCREEN_H - WIN_H) / 2)) ]] ||
    fail "window at $X,$Y is not centred"

# 2. The page draws: the area below the menu bar stops being one plain colour.
shot="$work/screen.png"
page_area="${WIN_W}x$((WIN_H - MENU_BAR_H))+${X}+$((Y + MENU_BAR_H))"
colours=1
while time_left; do
    kill -0 "$pid" 2>/dev/null || fail "the program ended while the page was loading"
    if import -silent -window root "$shot" 2>/dev/null; then
        colours="$(convert "$shot" -crop "$page_area" +repage -format '%k' info: 2>/dev/null || echo 1)"
        ((colours > 1)) && break
    fi
    sleep 1
done
((colours > 1)) || fail "the page area stayed one plain colour for ${WAIT_S} s"
grep -q "Le moteur de la page s'est arrêté" "$work/stderr.txt" && fail "the page engine stopped"
sleep 2   # let the first screen settle before keeping a picture of it
import -silent -window root "$shot" 2>/dev/null
mkdir -p "$shot_dir" && cp "$shot" "$shot_dir/desktop-smoke.png"

# 3. The menu, read back from the built menu bar: five French submenus, their items and separators.
expected_menu="$work/menu-expected.txt"
cat >"$expected_menu" <<'MENU'
ORNAKI Bovara
    À propos de ORNAKI Bovara
    ---
    Services (inactif)
    ---
    Masquer ORNAKI Bovara
    Masquer les autres (inactif)
    Tout afficher (inactif)
    ---
    Quitter ORNAKI Bovara
Fichier
    Fermer la fenêtre
Édition
    Annuler
    Rétablir
    ---
    Couper
    Copier
    Coller
    Tout sélectionner
Présentation
    Plein écran
Fenêtre
    Réduire
    Agrandir
    ---
    Fermer
MENU
grep -v '^Langue de la page' "$work/stdout.txt" >"$work/menu.txt"
diff -u "$expected_menu" "$work/menu.txt" >"$work/menu.diff" || {
    cat "$work/menu.diff"
    fail "the menu differs from the French menu"
}

# 4. The page speaks French although the system does not: its dates read day/month/year.
while time_left && ! grep -q '^Langue de la page' "$work/stdout.txt"; do
    sleep 0.5
done
language="$(grep '^Langue de la page' "$work/stdout.txt")"
[[ "$language" == "Langue de la page : fr-FR 15/12/2026" ]] || fail "page language: \"$language\""

# 5. Ctrl+Q (the menu's "Quitter") ends the program cleanly.
xdotool windowfocus --sync "$wid" 2>/dev/null
xdotool key --clearmodifiers ctrl+q
quit_deadline=$((SECONDS + 20))
while kill -0 "$pid" 2>/dev/null && ((SECONDS < quit_deadline)); do
    sleep 0.2
done
kill -0 "$pid" 2>/dev/null && fail "the window did not quit on Ctrl+Q"
wait "$pid"
status=$?
pid=""
((status == 0)) || fail "exit status $status after Ctrl+Q"

# 6. A store that cannot be opened (its file's place is taken by a folder): the window starts while the
# application is built beside it, then closes with the reason and status 1.
mkdir -p "$work/broken/home" "$work/broken/data/ornaki-bovara/stockage-local.sqlite3"
HOME="$work/broken/home" XDG_DATA_HOME="$work/broken/data" timeout 60 "$bin" >/dev/null 2>"$work/stderr.txt"
status=$?
((status == 1)) || fail "exit status $status with a store that cannot be opened"
grep -q "^Erreur pendant le démarrage de ORNAKI Bovara$" "$work/stderr.txt" ||
    fail "no start failure message with a store that cannot be opened"
grep -q "CRITICAL" "$work/stderr.txt" && fail "toolkit assertion while stopping a failed start"

# 7. The restore path end to end in the window: a restore that crashed the page engine once must never again.
(cd "$here/../.." && ORNAKI_BIN="$bin" timeout 180 node tests/desktop/restore_check.mjs) >"$work/restore.txt" 2>&1 || {
    cat "$work/restore.txt"
    fail "the restore in the window"
}

echo "1 passed, 0 failed"
