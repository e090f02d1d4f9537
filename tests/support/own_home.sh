#!/bin/sh
# Usage: own_home.sh FOLDER PROGRAM [ARGUMENT...]
# Runs PROGRAM in a mount namespace of its own where FOLDER stands in for the home folder that the
# user database names: vexdesk meets every other start of the user there, and a test's vexdesk
# must meet only the starts given the same FOLDER, never another test's nor the user's own.
# With TEST_USER set (run as root), PROGRAM runs as that user, FOLDER standing in for their home:
# root may search any folder, which hides what an ordinary user meets.
user=${TEST_USER:-$(id -u)}
home=$(getent passwd "$user" | cut -d: -f6)
folder=$1
shift
if [ -n "$TEST_USER" ]; then
  set -- setpriv --reuid="$TEST_USER" --regid="$(id -g "$TEST_USER")" --init-groups "$@"
fi
exec unshare --mount --propagation private sh -c 'mount --bind "$0" "$1" && shift && exec "$@"' \
  "$folder" "$home" "$@"
