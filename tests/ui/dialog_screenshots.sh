#!/usr/bin/env bash
# The dialogs on a real X server: the `screenshot` function of each test program draws its
# windows with the installed fonts, and the pictures stay next to the test's build files.
#   dialog_screenshots.sh ARTEFACT_FOLDER TEST_PROGRAM...
set -euo pipefail
artefacts=$1
shift

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "dialog screenshots: $*" >&2
  exit 1
}

source "$(dirname "$0")/virtual_display.sh"
require_japanese_font
start_virtual_display "$work"
export QT_QPA_PLATFORM=xcb MELDO_ARTEFACTS=$artefacts
mkdir -p "$artefacts"

for program in "$@"; do
  touch "$work/before"
  sleep 1  # the pictures of this program are the files newer than the mark
  "$program" screenshot >"$work/run.log" 2>&1 || {
    cat "$work/run.log" >&2
    fail "$(basename "$program") could not draw its windows"
  }
  shots=$(find "$artefacts" -name '*.png' -newer "$work/before")
  [ -n "$shots" ] || fail "$(basename "$program") kept no picture"
  for shot in $shots; do
    read -r width height colours < <(identify -format '%w %h %k\n' "$shot")
    echo "$(basename "$program"): $shot ${width}x${height}, $colours colours"
    # A drawn dialog has text and frames; an empty or black window has a handful of colours.
    [ "$colours" -ge 16 ] || fail "$shot shows nothing ($colours colours)"
  done
done
echo "dialog screenshots kept in $artefacts"
