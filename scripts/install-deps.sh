#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests and the sample data need.
# Idempotent and quiet: it asks apt only for packages that are missing.
# Usage: scripts/install-deps.sh [build|test|bench|fuzz]   (default: test; bench adds the window
#        benches' capture and OCR to test, fuzz adds clang to test)
set -euo pipefail

what=${1:-test}

# Compiler, build system and the libraries the toolkit-free modules link.
build_packages=(
  build-essential cmake ninja-build pkg-config
  libicu-dev zlib1g-dev liblzma-dev libzstd-dev libxml2-dev nlohmann-json3-dev
  libssl-dev libsqlite3-dev uuid-dev libfmt-dev libplist-dev libbz2-dev
  libcurl4-openssl-dev
)
# Test framework, benchmarks, and the tools and real dictionaries the tests read.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  dictzip zip unzip xz-utils zstd gzip espeak-ng
  wordnet-base dict-wn dict-gcide dict-freedict-eng-deu dict-freedict-deu-eng dict-freedict-eng-hin dict-jargon dict-devil
  dict-foldoc dict-vera dict-elements
  stardict-xmlittre stardict-czech stardict-tools libplist-utils
  python3 python3-pyglossary python3-lxml python3-icu python3-libzim zim-tools
  dictd dict sdcv dpkg-dev
)
# libFuzzer (with the clang runtime libraries) and the symbolizer, for fuzz/run.sh only.
fuzz_packages=(
  clang llvm
)
# The application (Qt 6 Widgets, SVG artwork, D-Bus for the desktop portal), the icon theme and
# fonts the interface draws with, and what the window tests need: an X server, the .desktop
# checker, a window manager (openbox: the placement tests check windows once framed) and a tray
# with a panel's strut (trayer: the tray's menu, windows under a top panel), xprop (x11-utils) for a
# window's state; the
# start-up bench's peer GoldenDict and the X tools it watches it with (xdotool, xwd).
# The HTML article view (WebEngine) and pronunciation sounds (Multimedia over GStreamer). Qt's own
# translations, for its dialogs and standard buttons in the interface language.
app_packages=(
  qt6-base-dev qt6-svg-dev qt6-image-formats-plugins libqt6svg6 qt6-translations-l10n
  qt6-declarative-dev qt6-webengine-dev qt6-multimedia-dev gstreamer1.0-plugins-good
  adwaita-icon-theme fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji
  xvfb xauth desktop-file-utils openbox
  goldendict xdotool x11-apps x11-utils trayer
)
# The window benches' screen capture (bench/support/screen_watch.c, X11 with MIT-SHM) and the
# reading of its frames (tesseract): `install-deps.sh bench`, which bench/app_start.sh runs.
bench_packages=(
  libx11-dev libxext-dev tesseract-ocr tesseract-ocr-eng
)
# Sample dictionaries for the run command.
run_packages=(
  goldendict-wordnet dict-gcide
)

# --- perf: dictzip chunks are inflated with libdeflate; bench/peers.sh compares with libzim ---
build_packages+=(libdeflate-dev)
test_packages+=(libzim-dev)
# --- end perf ---

packages=("${build_packages[@]}")
case "$what" in
  build) packages+=("${app_packages[@]}" "${run_packages[@]}") ;;
  test) packages+=("${app_packages[@]}" "${test_packages[@]}" "${run_packages[@]}") ;;
  bench) packages+=("${app_packages[@]}" "${test_packages[@]}" "${run_packages[@]}" "${bench_packages[@]}") ;;
  fuzz) packages+=("${app_packages[@]}" "${test_packages[@]}" "${run_packages[@]}" "${fuzz_packages[@]}") ;;
  *) echo "usage: $0 [build|test|bench|fuzz]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
