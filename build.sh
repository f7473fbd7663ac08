#!/usr/bin/env bash
# Snagwise build script: deps | build | test | run | bench
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 libgl-dev
  libsqlite3-dev
  libxcb1-dev libxcb-record0-dev libxcb-xtest0-dev libxcb-ewmh-dev libxcb-keysyms1-dev
  libxcb-xinput-dev libxcb-shape0-dev libxkbcommon-x11-dev
  libatspi2.0-dev at-spi2-core
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth dbus-x11 xdotool desktop-file-utils
  openbox xfwm4 xcompmgr gtk-3-examples gtk-4-examples imagemagick x11-utils
  fonts-inter fonts-dejavu-core adwaita-icon-theme
)

BUILD_DIR=${BUILD_DIR:-build}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

deps() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q </dev/null
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" </dev/null
  fi
}

# Compiler jobs: one per core, but no more than free memory carries (about 800 MB per
# Qt translation unit), so several builds on one machine do not exhaust it. JOBS overrides.
jobs() {
  if [ -n "${JOBS:-}" ]; then echo "$JOBS"; return; fi
  local cores mem
  cores=$(nproc)
  mem=$(awk '/MemAvailable/ {print int($2 / 819200)}' /proc/meminfo 2>/dev/null || echo "$cores")
  [ "$mem" -lt 1 ] && mem=1
  [ "$mem" -lt "$cores" ] && cores=$mem
  echo "$cores"
}

build() {
  if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  cmake --build "$BUILD_DIR" --parallel "$(jobs)"
}

# The official MCP SDK, used by the test that talks to the channel server as a real
# MCP client does. Optional: without node or npm that one test is skipped.
mcp_sdk() {
  if command -v npm >/dev/null 2>&1 && [ ! -d "$BUILD_DIR/mcp-sdk/node_modules/@modelcontextprotocol/sdk" ]; then
    mkdir -p "$BUILD_DIR/mcp-sdk"
    npm install --prefix "$BUILD_DIR/mcp-sdk" --no-audit --no-fund --silent @modelcontextprotocol/sdk@1 </dev/null \
      || echo "warning: could not install the MCP SDK; its test will be skipped"
  fi
}

run_tests() {
  export QT_QPA_PLATFORM=offscreen
  ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" -LE x11
  # grep reads all of the list (with -q it would stop early and, under pipefail, fail the pipe).
  if ctest --test-dir "$BUILD_DIR" -N -L x11 | grep "Test *#" >/dev/null; then
    unset QT_QPA_PLATFORM
    xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
      ctest --test-dir "$BUILD_DIR" --output-on-failure -L x11
  fi
}

case "${1:-}" in
  deps) deps ;;
  build) deps; build ;;
  test) deps; build; mcp_sdk; run_tests ;;
  run) deps; build; shift; exec "$BUILD_DIR/snagwise" "$@" ;;
  bench) deps; build; for b in "$BUILD_DIR"/bench_*; do
      [ -x "$b" ] || continue
      # The desktop benchmark needs a display and the accessibility bus.
      if [ "$(basename "$b")" = bench_desktop_lookup ] && [ -z "${DISPLAY:-}" ]; then
        xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- "$b"
      else
        "$b"
      fi
    done ;;
  *) echo "usage: $0 deps|build|test|run|bench" >&2; exit 2 ;;
esac
