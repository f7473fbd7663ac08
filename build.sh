#!/usr/bin/env bash
# Snagwise build script: deps | build | test | run | bench | fuzz | format | sanitize | tidy
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 libgl-dev
  libsqlite3-dev libdeflate-dev
  libxcb1-dev libxcb-record0-dev libxcb-xtest0-dev libxcb-ewmh-dev libxcb-keysyms1-dev
  libxcb-xinput-dev libxcb-shape0-dev libxcb-xfixes0-dev libxcb-res0-dev libxcb-randr0-dev libxkbcommon-x11-dev
  libatspi2.0-dev at-spi2-core libglib2.0-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth dbus-x11 xdotool desktop-file-utils
  openbox xfwm4 i3-wm icewm awesome xcompmgr kwin-x11 xsettingsd gtk-3-examples gtk-4-examples imagemagick x11-utils
  trayer
  chromium openjdk-17-jdk libatk-wrapper-java-jni
  fonts-inter fonts-dejavu-core adwaita-icon-theme
  clang libclang-rt-14-dev clang-format clang-tidy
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

# The unit suites again, built with AddressSanitizer and UndefinedBehaviorSanitizer in a
# build folder of their own: any report fails the run. fontconfig's cache lives as long as
# the process and is the one leak suppressed (tools/lsan.supp).
sanitize() {
  local dir="$BUILD_DIR-sanitize" targets
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
      -DSNAGWISE_SANITIZE=address,undefined
  fi
  targets=$(sed -n 's/^snagwise_test(\([a-z0-9_]*\) LABEL unit.*/test_\1/p' tests/CMakeLists.txt)
  # shellcheck disable=SC2086 # one target a word
  cmake --build "$dir" --parallel "$(jobs)" --target snagwise $targets
  QT_QPA_PLATFORM=offscreen \
    ASAN_OPTIONS=detect_leaks=1:strict_init_order=1 \
    LSAN_OPTIONS="suppressions=$(pwd)/tools/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" -L unit -E '^install_layout$'
}

# clang-tidy over the program's sources with the checks in .clang-tidy; a finding fails.
tidy() {
  run-clang-tidy -p "$BUILD_DIR" -quiet -j "$(nproc)" -extra-arg=-Wno-unknown-warning-option "^$(pwd)/src/.*\.cpp$" >"$BUILD_DIR/clang-tidy.log" 2>&1 || {
    grep -E 'error:|warning:' "$BUILD_DIR/clang-tidy.log" | sort -u
    echo "clang-tidy found the above (whole output in $BUILD_DIR/clang-tidy.log)" >&2
    return 1
  }
}

# The C++ sources as tracked by git (every file, when the tree is not a git checkout).
sources() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -- '*.cpp' '*.h'
  else
    find src tests bench fuzz -name '*.cpp' -o -name '*.h'
  fi
}

# Fails, naming each file and line, when a source is not formatted in the repository's style.
check_format() {
  sources | xargs clang-format --dry-run --Werror
}

# The libFuzzer targets under fuzz/ (readers of outside input), built with clang and run
# briefly: FUZZ_SECONDS each (10 by default). The corpus grows in the build folder.
fuzz() {
  local qt out="$BUILD_DIR/fuzz"
  qt=$(pkg-config --cflags --libs Qt6Core)
  mkdir -p "$out"
  clang++ -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined -Isrc \
    fuzz/json_scan.cpp src/platform/JsonScan.cpp $qt -o "$out/json_scan"
  clang++ -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined -Isrc \
    fuzz/channel_lines.cpp src/delivery/LineReader.cpp $qt -o "$out/channel_lines"
  for target in json_scan channel_lines; do
    mkdir -p "$out/corpus-$target"
    (cd "$out" && "./$target" -max_total_time="${FUZZ_SECONDS:-10}" -print_final_stats=0 "corpus-$target" 2>&1 | tail -1)
  done
}

case "${1:-}" in
  deps) deps ;;
  build) deps; build ;;
  test) deps; check_format; build; tidy; mcp_sdk; run_tests; fuzz ;;
  sanitize) deps; sanitize ;;
  tidy) deps; build; tidy ;;
  format) deps; sources | xargs clang-format -i ;;
  fuzz) deps; fuzz ;;
  run) deps; build; shift; exec "$BUILD_DIR/snagwise" "$@" ;;
  bench) deps; build; for b in "$BUILD_DIR"/bench/bench_*; do
      [ -f "$b" ] && [ -x "$b" ] || continue
      # The desktop benchmark needs a display and the accessibility bus.
      if [ "$(basename "$b")" = bench_desktop_lookup ] && [ -z "${DISPLAY:-}" ]; then
        xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- "$b"
      elif [ "$(basename "$b")" = bench_session_overlay ]; then
        # The overlay costs what the screen's size makes it cost: both common sizes.
        for screen in 1920x1080 3840x2160; do
          xvfb-run -a -s "-screen 0 ${screen}x24" dbus-run-session -- "$b"
        done
      else
        "$b"
      fi
    done ;;
  *) echo "usage: $0 deps|build|test|run|bench|fuzz|format|sanitize|tidy" >&2; exit 2 ;;
esac
