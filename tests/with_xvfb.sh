#!/usr/bin/env bash
# Runs a command with a private Xvfb server of its own (safe for ctest -j).
# Exits 77 (skipped) when no X server can be started.
set -u
command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb not found: skipping" >&2; exit 77; }
dir=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$dir"' EXIT
Xvfb -displayfd 7 -screen 0 1280x1024x24 -nolisten tcp 7>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
for _ in $(seq 1 200); do
  [ -s "$dir/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$dir/display" ]; then
  echo "Xvfb did not start: skipping" >&2; cat "$dir/xvfb.log" >&2; exit 77
fi
export DISPLAY=":$(head -n1 "$dir/display")"
"$@"
