#!/usr/bin/env bash
# Runs a command on a private virtual X display: pyautogui connects to a
# display at import, and the Linux wheel-building containers have none.
set -euo pipefail

display_number=99
while [ -e "/tmp/.X11-unix/X$display_number" ] || [ -e "/tmp/.X$display_number-lock" ]; do
    display_number=$((display_number + 1))
done

# python-xlib warns on every connection without an authority file.
XAUTHORITY="$(mktemp)"
export XAUTHORITY
xauth -q -f "$XAUTHORITY" add ":$display_number" . "$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"

Xvfb ":$display_number" -screen 0 1920x1080x24 -nolisten tcp -auth "$XAUTHORITY" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -f "$XAUTHORITY"' EXIT
for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$display_number" ] && break
    sleep 0.1
done
export DISPLAY=":$display_number"

"$@"
