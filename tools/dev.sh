#!/usr/bin/env bash
# Sets up a Debian 12 machine for Glimm, builds it, and runs the program or the tests.
#
#   tools/dev.sh run              build into build/ and open the window
#   tools/dev.sh test             build into build/ and run every test
#   tools/dev.sh test-sanitized   the tests again, built with ASan and UBSan into build-sanitize/
#   tools/dev.sh test-threads     the tests again, built with TSan into build-threads/
#   tools/dev.sh test-qt-only     the library, its plugin and their tests, built as on a machine
#                                 with Qt alone (every optional dependency disabled), in build-qt-only/
#
# Installs missing Debian packages first (through sudo when not root); quick when nothing changed.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    # toolchain and libraries
    g++ cmake ninja-build pkg-config qt6-base-dev libgl-dev libx11-dev libicu-dev libharfbuzz-dev
    libfontconfig-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    # the encoders of rendered signs, and Qt's readers that the tests check them with
    libgif-dev libwebp-dev qt6-image-formats-plugins
    # the MQTT client library, and a broker and openssl for its tests; a clustered broker
    # (NATS, whose MQTT is 3.1.1) for the test of signs on a cluster
    libmosquitto-dev libssl-dev mosquitto mosquitto-clients openssl nats-server
    # the PyQt6 bindings and their tests; the API manual and its Qt help file
    sip-tools pyqt6-dev pyqt6-dev-tools python3-pyqt6 python3-dev python3-pytest mypy doxygen
    qt6-documentation-tools
    # the Qt Quick module, its tests (Qt Quick Test, qmllint), the qml runner, the controls
    # of its example, and PyQt6's Qt Quick
    qt6-declarative-dev qt6-declarative-dev-tools qml6-module-qtquick qml6-module-qtquick-window
    qml6-module-qttest qml6-module-qtqml-workerscript qml-qt6 qml6-module-qtquick-controls
    qml6-module-qtquick-layouts qml6-module-qtquick-templates python3-pyqt6.qtquick
    # the Qt Designer plugin and QUiLoader (the UI tools need Qt's OpenGL headers)
    qt6-tools-dev libqt6opengl6-dev
    # the sign-board face and its stand-ins, the emoji face, and a face for Chinese,
    # Japanese and Korean; GNU FreeFont, as many desktops have it, for the scripts' tests
    fonts-open-sans fonts-noto-core fonts-dejavu-core fonts-noto-color-emoji fonts-noto-cjk
    fonts-freefont-ttf
    # Unicode's own conformance files, which the scripts' tests run
    unicode-data
    # the end-to-end test: an X server, a person's mouse, a camera
    xvfb xauth xdotool imagemagick
    # checking what `cmake --install` puts on the desktop, and in the shell
    appstream desktop-file-utils bash-completion
    # a window manager for full screen, as on a desktop; Qt's Wayland platform, which the
    # program recommends, so that a compositor that is gone is met as on a desktop
    openbox qt6-wayland
    # the compositor a sign started on boot runs in, and the X server it starts
    cage xwayland
    # a screen reader's view: a private session bus, the AT-SPI registry and a client
    dbus-bin dbus-daemon at-spi2-core python3-pyatspi
    # Debian packages: their dependencies, and checking them; the library's ABI
    dpkg-dev file lintian abigail-tools
)

install_missing() {
    local missing=() package
    for package in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    # Unattended upgrades hold Debian's package lock for a while after boot: wait for it,
    # and say so, instead of failing at once.
    # One name at a time: pgrep refuses a pattern longer than the 15 characters of a
    # process name.
    local manager
    for manager in apt apt-get dpkg unattended-upgr packagekitd; do
        if command -v pgrep >/dev/null && pgrep -x "$manager" >/dev/null; then
            echo "Waiting for another package manager to finish (up to 20 minutes)..."
            break
        fi
    done
    local wait=(-o DPkg::Lock::Timeout=1200)
    "${sudo[@]}" apt-get "${wait[@]}" update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${wait[@]}" install -y -qq \
        --no-install-recommends "${missing[@]}"
}

# The plain tree builds every part, and fails to configure when one cannot be built: a
# missing dependency is an error here, not a part quietly left out.
every_part=(-DGLIMM_BUILD_PROGRAM=ON -DGLIMM_BUILD_FEEDS=ON -DGLIMM_BUILD_PYTHON=ON
    -DGLIMM_BUILD_DOCS=ON -DGLIMM_BUILD_QUICK=ON -DGLIMM_BUILD_TESTS=ON -DGLIMM_BUILD_BENCHMARKS=ON)
# As a machine with Qt's development packages alone (and GoogleTest for the tests) sees it.
# PkgConfig stays, as Qt's own packages use it; without giflib the program is left out, and
# the feeds with it, whatever pkg-config finds.
without_optional_dependencies=()
for package in GIF OpenSSL Python3 Doxygen benchmark; do
    without_optional_dependencies+=("-DCMAKE_DISABLE_FIND_PACKAGE_$package=ON")
done

# build DIR [CMAKE_OPTIONS...]
build() {
    local dir=$1
    shift
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        # CMake's own default prefix, as a newcomer's tree has it: the Debian packages go
        # under /usr all the same.
        cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DGLIMM_WARNINGS_AS_ERRORS=ON "$@"
    fi
    cmake --build "$dir" --parallel "$(nproc)"
}

run_tests() {
    ctest --test-dir "$1" --output-on-failure --parallel "$(nproc)" --timeout 300
}

case "${1:-}" in
run)
    install_missing
    build build "${every_part[@]}"
    exec build/app/glimm
    ;;
test)
    install_missing
    build build "${every_part[@]}"
    run_tests build
    ;;
test-sanitized)
    install_missing
    build build-sanitize -DGLIMM_SANITIZE=ON -DGLIMM_BUILD_BENCHMARKS=OFF -DGLIMM_BUILD_PROGRAM=ON \
        -DGLIMM_BUILD_FEEDS=ON -DGLIMM_BUILD_TESTS=ON
    # A failed allocation returns null, as malloc does, so that the code that copes with it runs.
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:allocator_may_return_null=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0"
    run_tests build-sanitize
    ;;
test-threads)
    install_missing
    build build-threads -DGLIMM_SANITIZE_THREADS=ON -DGLIMM_BUILD_BENCHMARKS=OFF \
        -DGLIMM_BUILD_PROGRAM=ON -DGLIMM_BUILD_FEEDS=ON -DGLIMM_BUILD_TESTS=ON
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:allocator_may_return_null=1:suppressions=$PWD/tools/tsan.supp"
    run_tests build-threads
    ;;
test-qt-only)
    install_missing
    # Unoptimised: this tree checks what builds without the optional parts, and quickly.
    build build-qt-only -DCMAKE_BUILD_TYPE=Debug -DGLIMM_BUILD_EXAMPLES=OFF \
        "${without_optional_dependencies[@]}"
    run_tests build-qt-only
    ;;
*)
    echo "usage: $0 run | test | test-sanitized | test-threads | test-qt-only" >&2
    exit 2
    ;;
esac
