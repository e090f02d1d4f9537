#!/bin/sh
# Runs vexdesk in a process namespace of its own, so that its taskkill ends only this test's
# scanners and never one of another run on the machine. With LEFTOVER_SCAN set, a scanner of an
# earlier run is already running when vexdesk starts. With DESK_USER set (run as root), vexdesk
# runs as that user, the folder DESK_HOME standing in for their home: root may search and write
# any folder, which hides what an ordinary user meets.
exec unshare --pid --fork --mount-proc --kill-child sh -c '
  if [ -n "$LEFTOVER_SCAN" ]; then vexscan "$LEFTOVER_SCAN" & fi
  if [ -n "$DESK_USER" ]; then
    mount --bind "$DESK_HOME" "$(getent passwd "$DESK_USER" | cut -d: -f6)" || exit 1
    # The first process of the namespace stays: the kernel forgets the end-of-parent signal of a
    # process that changes its user, and the namespace ends with this one.
    setpriv --reuid="$DESK_USER" --regid="$(id -g "$DESK_USER")" --init-groups "$0" &
    wait $!
    exit $?
  fi
  exec "$0"' "$VEXDESK_BINARY"
