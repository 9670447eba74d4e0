# Sourced by the tests that need a real X server. start_virtual_display WORK_FOLDER starts
# Xvfb on a display number it picks itself, exports DISPLAY and sets xvfb_pid; the caller
# kills xvfb_pid when it ends. Needs a function `fail`.
start_virtual_display() {
  local work=$1
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  local number=""
  for _ in $(seq 100); do
    number=$(cat "$work/display" 2>/dev/null || true)
    [ -n "$number" ] && DISPLAY=":$number" xdotool getdisplaygeometry >/dev/null 2>&1 && break
    sleep 0.1
  done
  [ -n "$number" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=":$number"
  xdotool getdisplaygeometry >/dev/null 2>&1 || fail "Xvfb does not answer"
}

# The Japanese texts must be drawn with real glyphs, not boxes: some installed font covers the
# characters of サイボウズOfficeと同期.
require_japanese_font() {
  command -v fc-list >/dev/null || fail "fc-list is missing"
  [ -n "$(fc-list ':charset=30b5 30a4 30dc 30a6 30ba 3068 540c 671f')" ] ||
    fail "no installed font has the glyphs of サイボウズOfficeと同期"
}
