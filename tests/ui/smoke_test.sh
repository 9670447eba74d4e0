#!/usr/bin/env bash
# The desktop program on a real X server: it starts, its main window shows the page with the
# Japanese text drawn in a font that has the glyphs, a screenshot of the window is kept next
# to the test's build files, and a second start ends at once while the first keeps running.
#   smoke_test.sh MELDO MELDO_SYNC ARTEFACT_FOLDER
set -euo pipefail
meldo=$1
meldo_sync=$2
artefacts=$3

work=$(mktemp -d)
xvfb_pid=""
meldo_pid=""
cleanup() {
  [ -n "$meldo_pid" ] && kill "$meldo_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "smoke test: $*" >&2
  [ -f "$work/meldo.log" ] && sed 's/^/  meldo: /' "$work/meldo.log" | tail -20 >&2
  exit 1
}

source "$(dirname "$0")/virtual_display.sh"
require_japanese_font
start_virtual_display "$work"

export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data
export XDG_RUNTIME_DIR=$work/home/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# An account and stored settings, so that no first-start dialog covers the window; the server
# is never asked (no automatic sync).
"$meldo_sync" set Office7 URL "http://127.0.0.1:9/" >/dev/null
"$meldo_sync" set Office7 User yamada >/dev/null
"$meldo_sync" set Option Schedule Yes >/dev/null
"$meldo_sync" set Option Auto.sync No >/dev/null

"$meldo" >"$work/meldo.log" 2>&1 &
meldo_pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name "Orvane Sync for" | head -1) ||
  fail "the main window did not appear"
# The page fades in; give it its second, then take the window alone.
sleep 2
kill -0 "$meldo_pid" 2>/dev/null || fail "meldo ended"
mkdir -p "$artefacts"
shot=$artefacts/main-window.png
import -window "$window" "$shot" || fail "no screenshot"
read -r width height colours < <(identify -format '%w %h %k\n' "$shot")
echo "screenshot $shot: ${width}x${height}, $colours colours"
# The frame of the page (208 x 136 plus its border), not an empty or fallback window.
[ "$width" -ge 200 ] && [ "$width" -le 240 ] && [ "$height" -ge 130 ] && [ "$height" -le 170 ] ||
  fail "the window is ${width}x${height}, not the page's frame"
[ "$colours" -ge 16 ] || fail "the window shows nothing ($colours colours)"

# A second start ends at once, silently, and the first keeps running.
start=$(date +%s)
timeout 10 "$meldo" >"$work/second.log" 2>&1 || fail "the second start failed or hung"
[ $(($(date +%s) - start)) -le 5 ] || fail "the second start took too long"
[ ! -s "$work/second.log" ] || fail "the second start said: $(cat "$work/second.log")"
kill -0 "$meldo_pid" 2>/dev/null || fail "the first instance ended"
echo "smoke test passed"
