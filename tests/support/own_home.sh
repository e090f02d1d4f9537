#!/bin/sh
# Usage: own_home.sh FOLDER PROGRAM [ARGUMENT...]
# Runs PROGRAM in a mount namespace of its own where FOLDER stands in for the home folder that the
# user database names: vexdesk meets every other start of the user there, and a test's vexdesk
# must meet only the starts given the same FOLDER, never another test's nor the user's own.
home=$(getent passwd "$(id -u)" | cut -d: -f6)
folder=$1
shift
exec unshare --mount --propagation private sh -c 'mount --bind "$0" "$1" && shift && exec "$@"' \
  "$folder" "$home" "$@"
