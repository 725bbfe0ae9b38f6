#!/usr/bin/env bash
# Fetches Debian's source package "freedict" (the FreeDict TEI dictionaries, GPL) and unpacks its
# .tei files into a cache folder, for the TEI reader's tests and benchmarks. Uses a private apt
# configuration with a deb-src line, so /etc/apt is left untouched. Idempotent: does nothing when
# the cache already holds eng-fra.tei.
# Usage: scripts/fetch-freedict-tei.sh [CACHE_DIR]   (default: .cache/freedict)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${1:-$root/.cache/freedict}
if [[ -n "$(find "$cache" -name eng-fra.tei -print -quit 2>/dev/null)" ]]; then
  exit 0
fi
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

# The mirror this machine already uses.
mirror=""
if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
  mirror=$(awk '/^URIs:/ && $2 !~ /security/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)
fi
if [[ -z "$mirror" && -f /etc/apt/sources.list ]]; then
  mirror=$(awk '$1 == "deb" && $0 !~ /security/ {for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) {print $i; exit}}' /etc/apt/sources.list)
fi
mirror=${mirror:-http://deb.debian.org/debian}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/archives/partial"
echo "deb-src $mirror bookworm main" >"$work/sources.list"
apt_opts=(-o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
  -o "Dir::State::Lists=$work/lists" -o "Dir::Cache::Archives=$work/archives"
  -o "APT::Sandbox::User=root")
apt-get "${apt_opts[@]}" -qq update
(cd "$work" && apt-get "${apt_opts[@]}" -qq source --download-only freedict)

dsc=$(ls "$work"/freedict_*.dsc | head -n 1)
if command -v dpkg-source >/dev/null; then
  (cd "$work" && dpkg-source --no-check -x "$dsc" src >/dev/null)
else
  mkdir -p "$work/src"
  tar -xf "$(ls "$work"/freedict_*.orig.tar.* | head -n 1)" -C "$work/src" --strip-components=1
fi
# Only the dictionaries the tests and benchmarks read (the package holds 87, 1.3 GB).
for name in eng-fra.tei deu-eng.tei; do
  find "$work/src" -name "$name" -exec cp {} "$cache/" \;
done
[[ -f "$cache/eng-fra.tei" ]] || { echo "freedict source holds no eng-fra.tei" >&2; exit 1; }
