#!/bin/sh
# Runs vexdesk in a process namespace of its own, so that its taskkill ends only this test's
# scanners and never one of another run on the machine. With LEFTOVER_SCAN set, a scanner of an
# earlier run is already running when vexdesk starts.
exec unshare --pid --fork --mount-proc --kill-child sh -c '
  if [ -n "$LEFTOVER_SCAN" ]; then vexscan "$LEFTOVER_SCAN" & fi
  exec "$0"' "$VEXDESK_BINARY"
