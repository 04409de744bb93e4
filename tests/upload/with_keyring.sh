#!/bin/sh
# Runs a command in a D-Bus session of its own with an unlocked Secret Service keyring.
set -e
# A keyring of its own too: the user's keyrings stay out of it.
scratch=$(mktemp -d)
chmod 700 "$scratch"
XDG_RUNTIME_DIR=$scratch/run XDG_DATA_HOME=$scratch/data
mkdir -m 700 "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME"
# Tests check this to know they are not talking to the keyring of whoever runs them.
LOGGER_TEST_KEYRING=private
export XDG_RUNTIME_DIR XDG_DATA_HOME LOGGER_TEST_KEYRING
trap 'rm -rf "$scratch"' EXIT
dbus-run-session -- sh -c '
  printf "keyring-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  "$@"' sh "$@"
