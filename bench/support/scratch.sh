# Sourced by a benchmark before its work: a scratch folder $tmp, removed at exit, and the array
# pids, whose processes (an Xvfb, a window) are killed at exit.
tmp=$(mktemp -d)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
