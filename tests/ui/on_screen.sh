#!/usr/bin/env bash
# Runs a command on an X server of its own with a window manager, as a technician's desktop
# has them: Xvfb with one screen of the given size, openbox, and Qt scaled by SCALE.
#
#   on_screen.sh WIDTHxHEIGHT SCALE COMMAND [ARGUMENTS...]
set -euo pipefail
screen=$1
scale=$2
shift 2

work=$(mktemp -d)
xvfb_pid=
wm_pid=
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself, so runs in parallel cannot race for one.
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "FAIL: the X server did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

# The window manager announces itself on the root window once it manages the screen.
HOME="$work" openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" ||
  { echo "FAIL: the window manager did not start: $(cat "$work/openbox.log")" >&2; exit 1; }

unset WAYLAND_DISPLAY
M3Q_SCREEN=$screen QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale XDG_RUNTIME_DIR="$work" \
  XDG_CONFIG_HOME="$work/config" "$@"
