#!/bin/sh
# Runs a command in a D-Bus session of its own with an unlocked Secret Service keyring.
set -e
# A keyring of its own too: the user's keyrings stay out of it.
scratch=$(mktemp -d)
chmod 700 "$scratch"
XDG_RUNTIME_DIR=$scratch/run XDG_DATA_HOME=$scratch/data
mkdir -m 700 "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME"
export XDG_RUNTIME_DIR XDG_DATA_HOME
trap 'rm -rf "$scratch"' EXIT
dbus-run-session -- sh -c '
  printf "keyring-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  "$@"' sh "$@"
