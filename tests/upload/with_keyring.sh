#!/bin/sh
# Runs a command in a D-Bus session of its own with an unlocked Secret Service keyring, and an X
# display of its own where the keyring can show its prompts.
set -e
# A keyring of its own too: the user's keyrings stay out of it.
scratch=$(mktemp -d)
chmod 700 "$scratch"
XDG_RUNTIME_DIR=$scratch/run XDG_DATA_HOME=$scratch/data
mkdir -m 700 "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME"
# Tests check this to know they are not talking to the keyring of whoever runs them.
LOGGER_TEST_KEYRING=private
export XDG_RUNTIME_DIR XDG_DATA_HOME LOGGER_TEST_KEYRING
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
# Xvfb picks a free display and writes its number once it is ready.
Xvfb -displayfd 3 -nolisten tcp -screen 0 800x600x24 3>"$scratch/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$scratch/display" ] && break
  sleep 0.05
done
DISPLAY=:$(cat "$scratch/display")
export DISPLAY
dbus-run-session -- sh -c '
  printf "keyring-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  "$@"' sh "$@"
