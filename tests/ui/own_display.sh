#!/usr/bin/env bash
# Runs one window-test process on an X server of its own. The pointer, the keyboard focus and the
# stacking of windows belong to a server, so window tests that run side by side on one server move
# each other's pointer and take each other's focus; each gets its own here.
# The server has no GLX: the program draws without OpenGL (QT_XCB_GL_INTEGRATION=none, the web
# view in software), and a server with GLX loads Mesa and LLVM at every start, twice its cost.
# Usage: own_display.sh PROGRAM [ARGS...]
set -u
# Listing the cases (CTest's discovery at build time) needs no display.
for arg in "$@"; do
  [[ "$arg" == "--gtest_list_tests" ]] && exec "$@"
done
folder=$(mktemp -d)
server=
cleanup() {
  [[ -n "$server" ]] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$folder"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
# -displayfd: the server picks a free display and writes its number once it accepts clients; read
# from a pipe, it is waited for without polling (a server that dies closes the pipe).
mkfifo "$folder/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -extension GLX 3>"$folder/display" 2>"$folder/server.log" &
server=$!
display=
read -r -t 60 display <"$folder/display"  # up to a minute on a loaded machine
if [[ -z "$display" ]]; then
  echo "own_display.sh: Xvfb did not start" >&2
  cat "$folder/server.log" >&2
  exit 1
fi
DISPLAY=:$display "$@"
