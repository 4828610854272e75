#!/usr/bin/env bash
# Runs a test with a home and XDG folders of its own, made for it and removed after it, so
# that no test reads or writes the user's settings, history or caches, and tests running side
# by side never share them.
#
#   own_home.sh COMMAND [ARGUMENTS...]
set -u
home=$(mktemp -d "${TMPDIR:-/tmp}/m3q-home-XXXXXX") || exit 1
export HOME="$home"
export XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
export XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state"
# In the foreground: a command started with & from a script would ignore SIGINT, which the
# tests of the stop signals send. A test runner's time-out ends the whole process tree.
"$@"
status=$?
rm -rf "$home"
exit "$status"
