#!/bin/sh
# Runs a command on an X server of its own, 1920 x 1080, with the openbox
# window manager, as a desktop frames and places windows; both are stopped
# when the command ends, which exits as the command did.
set -u
displays=$(mktemp) || exit 1
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$displays" 2>/dev/null &
server=$!
trap 'kill "$server" ${manager:-} 2>/dev/null; rm -f "$displays"' EXIT
for _ in $(seq 100); do
    [ -s "$displays" ] && break
    sleep 0.1
done
[ -s "$displays" ] || { echo "Xvfb did not start" >&2; exit 1; }
DISPLAY=:$(head -n 1 "$displays")
export DISPLAY
openbox --sm-disable >/dev/null 2>&1 &
manager=$!
# The window manager takes the screen once it has set its check window.
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done
"$@"
