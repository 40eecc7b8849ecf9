# Sourced: `start_virtual_display` starts a private Xvfb with its own
# authority file (python-xlib warns on every connection without one), exports
# DISPLAY and XAUTHORITY, and stops the server when the calling shell exits.
# pyautogui connects to a display at import, and CI machines have none.

start_virtual_display() {
    local display_number=99
    while [ -e "/tmp/.X11-unix/X$display_number" ] || [ -e "/tmp/.X$display_number-lock" ]; do
        display_number=$((display_number + 1))
    done
    XAUTHORITY="$(mktemp)"
    export XAUTHORITY
    xauth -q -f "$XAUTHORITY" add ":$display_number" . "$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
    Xvfb ":$display_number" -screen 0 1920x1080x24 -nolisten tcp -auth "$XAUTHORITY" >/dev/null 2>&1 &
    virtual_display_pid=$!
    trap 'kill "$virtual_display_pid" 2>/dev/null || true; rm -f "$XAUTHORITY"' EXIT
    local _
    for _ in $(seq 100); do
        [ -e "/tmp/.X11-unix/X$display_number" ] && break
        sleep 0.1
    done
    export DISPLAY=":$display_number"
}
