# Sourced by the window benchmarks once $tmp is made: XDG folders of their own under it, so a run
# reads and writes nothing of the user's settings, data or caches.
for d in run config data cache state; do mkdir -p "$tmp/$d"; done
chmod 700 "$tmp/run"
export XDG_RUNTIME_DIR=$tmp/run XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache XDG_STATE_HOME=$tmp/state
