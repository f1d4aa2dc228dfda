#!/usr/bin/env bash
# Installs the build into a scratch prefix and uses what lands there as its users would.
#
#   install_test.sh Desktop BUILD
#       the program, its desktop entry, its AppStream metadata and its icon at every size
#   install_test.sh ShellCompletion BUILD
#       glimm's command line completed by bash from where its completion is installed
#   install_test.sh CHECK BUILD SOURCE LIBDIR DESIGNER_DIR UI_LOADER_CHECK
#       Package    find_package(Glimm) takes 1.0 and refuses 2.0
#       Examples   each example configured, built and run against the prefix alone
#       PkgConfig  a host built with pkg-config's flags alone, and run
#       Designer   a .ui file with the marquee loaded through the installed plugin
#       Exports    the shared library exports the public API and none of the internals
#       Quick      Qt's qml runner shows a scene of the installed module, scrolling, in X
set -euo pipefail
check=$1
build=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() {
    echo "$check: $*" >&2
    exit 1
}

if [ "$check" = Desktop ]; then
    id=org.glimm.Glimm
    test -x "$prefix/bin/glimm"
    desktop-file-validate "$prefix/share/applications/$id.desktop"
    appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/$id.metainfo.xml"
    for size in 16 20 24 32 40 48 64 256; do
        icon="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
        actual=$(identify -format '%wx%h' "$icon")
        [ "$actual" = "${size}x${size}" ] || fail "$icon is $actual, not ${size}x${size}"
    done
    echo "installed: program, desktop entry, metadata and 8 icons"
    exit 0
fi

if [ "$check" = ShellCompletion ]; then
    # Completed as an interactive bash does: bash-completion finds the script where it was
    # installed, loads it the first time glimm is completed, and the completions are what
    # readline would offer. It looks in XDG_DATA_DIRS/bash-completion/completions, as it
    # does under /usr and /usr/local.
    export XDG_DATA_DIRS=$prefix/share
    export BASH_COMPLETION_USER_DIR=$scratch/none
    # shellcheck disable=SC1091
    source /usr/share/bash-completion/bash_completion
    # It answers 124, "loaded, complete again", as readline expects.
    _completion_loader glimm || true
    loaded=$(complete -p glimm 2>/dev/null) || fail "bash-completion did not load a completion for glimm"
    function=$(sed -n 's/.*-F \([^ ]*\) .*/\1/p' <<<"$loaded")
    [ -n "$function" ] || fail "no completion function in: $loaded"

    # What completing LINE (the cursor at its end) offers, one word a line, sorted.
    offers() {
        local line=$1
        COMP_LINE=$line
        COMP_POINT=${#line}
        # Split as readline does, '=' a word of its own.
        COMP_WORDS=()
        read -r -a COMP_WORDS <<<"${line//=/ = }"
        [[ $line == *' ' ]] && COMP_WORDS+=('')
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMPREPLY=()
        "$function" glimm "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf '%s\n' "${COMPREPLY[@]}" | sort
    }

    expect() {
        local line=$1 wanted=$2
        local got
        got=$(offers "$line" | paste -sd ' ')
        [ "$got" = "$wanted" ] || fail "'$line' offers '$got', not '$wanted'"
    }

    cd "$scratch"
    mkdir music
    touch message.txt memo.txt
    expect 'glimm --st' '--start --step'
    expect 'glimm --dir' '--direction'
    expect 'glimm --disc' '--discovery --discovery-prefix'
    expect 'glimm --direction ' 'auto ltr rtl'
    expect 'glimm --direction r' 'rtl'
    expect 'glimm --direction=l' 'ltr'
    expect 'glimm --step ' '1 2'
    expect 'glimm --cells ' 'dot square'
    expect 'glimm --color re' 'red'
    expect 'glimm --background=tr' 'transparent'
    expect 'glimm --color tr' ''
    expect 'glimm --mqtt-version ' '3.1.1 5'
    expect 'glimm --fr' '--from-edge'
    expect 'glimm --fo' '--follow --font --forget'
    # Installed families, each whole, as the shell reads it back.
    offers 'glimm --font DejaVu' | grep -qxF 'DejaVu\ Serif' ||
        fail "'glimm --font DejaVu' does not offer DejaVu Serif: $(offers 'glimm --font DejaVu')"
    expect 'glimm --file me' 'memo.txt message.txt'
    expect 'glimm --render mu' 'music'
    expect 'glimm --interval ' ''
    # After -- every word is text, whatever it looks like.
    expect 'glimm -- --st' ''
    echo "completion: options, their values and file names, loaded by bash-completion"
    exit 0
fi

source=$3
libdir=$prefix/$4
designer_dir=$prefix/$5
ui_loader_check=$6
# Where the prefix's QML modules are, as Qt's own are under /usr.
qml_dir=$libdir/qt6/qml
export QT_QPA_PLATFORM=offscreen
# Nothing of the build tree or the system's own Glimm may stand in for the prefix.
unset CMAKE_PREFIX_PATH PKG_CONFIG_PATH LD_LIBRARY_PATH
chmod 700 "$scratch"
# What a host adds to build against this build of the library (the sanitizers, say).
host_flags=${GLIMM_HOST_FLAGS:-}

# configure_host NAME SOURCE_DIR [CMAKE_ARGS...]: configures a host project against the prefix.
configure_host() {
    local name=$1 dir=$2
    shift 2
    cmake -S "$dir" -B "$scratch/$name" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS="$host_flags" "$@" >"$scratch/$name.log" 2>&1
}

case $check in
Package)
    configure_host wanted-1.0 "$source/tests/install/wanted_version" -DGLIMM_WANTED=1.0 ||
        fail "find_package(Glimm 1.0) failed: $(cat "$scratch/wanted-1.0.log")"
    grep -q "Found Glimm 1.2.0" "$scratch/wanted-1.0.log" || fail "no version 1.2.0 found"
    if configure_host wanted-2.0 "$source/tests/install/wanted_version" -DGLIMM_WANTED=2.0; then
        fail "find_package(Glimm 2.0) took version 1"
    fi
    grep -q "version: 1.2.0" "$scratch/wanted-2.0.log" ||
        fail "find_package(Glimm 2.0) failed for another reason: $(cat "$scratch/wanted-2.0.log")"
    for header in "$prefix"/include/glimm/*.h; do
        grep -q '#include "' "$header" && fail "$header includes a header that is not installed"
    done
    echo "find_package: 1.0 found, 2.0 refused; headers self-contained"
    ;;
Examples)
    for example in "$source"/examples/*/; do
        [ -f "$example/CMakeLists.txt" ] || continue
        name=$(basename "$example")
        configure_host "$name" "$example" ||
            fail "$name does not configure: $(cat "$scratch/$name.log")"
        cmake --build "$scratch/$name" >>"$scratch/$name.log" 2>&1 ||
            fail "$name does not build: $(cat "$scratch/$name.log")"
        # A window program: on a real X server it must come up and keep running, quietly,
        # until stopped.
        # The Qt Quick example links nothing of Glimm: the module's plugin, found through
        # the import path, finds the library in a prefix the linker does not search
        # through the library path, as any Qt plugin would. The others find it themselves.
        library_path=${LD_LIBRARY_PATH:-}
        [ "$name" = quick ] && library_path=$libdir
        status=0
        XDG_RUNTIME_DIR=$scratch QT_QPA_PLATFORM=xcb QML_IMPORT_PATH=$qml_dir \
            LD_LIBRARY_PATH=$library_path xvfb-run -a \
            timeout 3 "$scratch/$name/$name" 2>"$scratch/$name.err" || status=$?
        [ "$status" = 124 ] || fail "$name ended with status $status: $(cat "$scratch/$name.err")"
        [ ! -s "$scratch/$name.err" ] || fail "$name wrote on stderr: $(cat "$scratch/$name.err")"
    done
    # The Python example, against the module installed under the prefix.
    if [ -n "${GLIMM_PYTHON_DIR:-}" ]; then
        status=0
        XDG_RUNTIME_DIR=$scratch QT_QPA_PLATFORM=xcb PYTHONPATH=$prefix/$GLIMM_PYTHON_DIR \
            LD_LIBRARY_PATH=$libdir xvfb-run -a timeout 3 /usr/bin/python3 \
            "$source/examples/python/marquee_window.py" 2>"$scratch/python.err" || status=$?
        [ "$status" = 124 ] || fail "the Python example ended with status $status: $(cat "$scratch/python.err")"
        [ ! -s "$scratch/python.err" ] || fail "the Python example wrote on stderr: $(cat "$scratch/python.err")"
    fi
    # The Qt Quick scene from PyQt6, with the module found through the prefix alone. A
    # module built with the sanitizers cannot be loaded into the system's Python.
    if [ -d "$qml_dir/Glimm" ] && [ -z "$host_flags" ]; then
        status=0
        XDG_RUNTIME_DIR=$scratch QT_QPA_PLATFORM=xcb QML_IMPORT_PATH=$qml_dir LD_LIBRARY_PATH=$libdir xvfb-run -a \
            timeout 3 /usr/bin/python3 "$source/examples/quick/marquee_quick.py" \
            2>"$scratch/quick-python.err" || status=$?
        [ "$status" = 124 ] ||
            fail "the Qt Quick example in Python ended with status $status: $(cat "$scratch/quick-python.err")"
        [ ! -s "$scratch/quick-python.err" ] ||
            fail "the Qt Quick example in Python wrote on stderr: $(cat "$scratch/quick-python.err")"
    fi
    echo "examples: built against the prefix and ran"
    ;;
PkgConfig)
    export PKG_CONFIG_PATH=$libdir/pkgconfig
    [ "$(pkg-config --modversion glimm)" = 1.2.0 ] || fail "pkg-config gives the wrong version"
    [ "$(pkg-config --cflags glimm | tr ' ' '\n' | grep -e "^-I$prefix/include\$" -e '/\.\./')" = "-I$prefix/include" ] ||
        fail "pkg-config gives no plain include folder: $(pkg-config --cflags glimm)"
    # Qt is built with reduced relocations: code that includes its headers must be
    # position independent, which Qt's own pkg-config files do not say.
    # shellcheck disable=SC2046
    g++ -std=c++17 -fPIC $host_flags -o "$scratch/host" "$source/tests/install/pkgconfig_host.cpp" \
        $(pkg-config --cflags --libs glimm)
    LD_LIBRARY_PATH=$libdir "$scratch/host"
    echo "pkg-config: host built and ran"
    ;;
Quick)
    # The scene as a QML author runs it: Qt's own runner, the module found through the
    # import path alone, in a real X server with no window manager.
    printf '%s\n' 'import QtQuick' 'import Glimm' \
        'Window { width: 320; height: 64; visible: true; flags: Qt.FramelessWindowHint' \
        '  Marquee { anchors.fill: parent; running: true; interval: 40; text: "Gate 4" } }' \
        >"$scratch/board.qml"
    cat >"$scratch/look.sh" <<'LOOK'
#!/usr/bin/env bash
# Runs in the X server: the board, two looks at the screen a few steps apart.
set -euo pipefail
"$@" &
runner=$!
sleep 2
import -window root "$SCRATCH/first.png"
sleep 0.5
import -window root "$SCRATCH/second.png"
kill "$runner"
wait "$runner" 2>/dev/null || true
LOOK
    chmod +x "$scratch/look.sh"
    SCRATCH=$scratch XDG_RUNTIME_DIR=$scratch QT_QPA_PLATFORM=xcb QML_IMPORT_PATH=$qml_dir \
        LD_LIBRARY_PATH=$libdir xvfb-run -a -s '-screen 0 320x64x24' "$scratch/look.sh" \
        /usr/lib/qt6/bin/qml "$scratch/board.qml" 2>"$scratch/qml.err" ||
        fail "the qml runner did not show the board: $(cat "$scratch/qml.err")"
    [ ! -s "$scratch/qml.err" ] || fail "the qml runner wrote on stderr: $(cat "$scratch/qml.err")"
    # The board's grey ground and white cells fill the screen, and they moved.
    colours=$(convert "$scratch/first.png" -format %c histogram:info:- | grep -c -E '#808080|#FFFFFF')
    [ "$colours" = 2 ] || fail "the screen shows no board: $(convert "$scratch/first.png" -format %c histogram:info:-)"
    difference=$(compare -metric AE "$scratch/first.png" "$scratch/second.png" null: 2>&1 || true)
    [ "$difference" != 0 ] || fail "the board does not scroll"
    echo "quick: the installed module's board scrolls in Qt's qml runner"

    # A host that links the module into its program finds it as the package's component.
    configure_host quick_static "$source/tests/install/quick_static_host" ||
        fail "find_package(Glimm COMPONENTS Quick) failed: $(cat "$scratch/quick_static.log")"
    cmake --build "$scratch/quick_static" >>"$scratch/quick_static.log" 2>&1 ||
        fail "the host of the static module did not build: $(cat "$scratch/quick_static.log")"
    made=$(env -u QML_IMPORT_PATH LD_LIBRARY_PATH=$libdir "$scratch/quick_static/quick_static_host") ||
        fail "the static module made no Marquee"
    [ "$made" = "glimm::MarqueeItem Gate 4" ] || fail "the static module made '$made'"
    echo "quick: a host links the module statically, found through find_package(Glimm COMPONENTS Quick)"
    ;;
Designer)
    compgen -G "$designer_dir/*.so" >/dev/null || fail "no plugin in $designer_dir"
    LD_LIBRARY_PATH=$libdir "$ui_loader_check" "$designer_dir" "$source/tests/install/marquee.ui"
    echo "designer: the form's marquee loaded through the plugin"
    ;;
Exports)
    library=$(find "$libdir" -name 'libglimm-display.so.2' -print -quit)
    [ -n "$library" ] || fail "no libglimm-display.so.2 in $libdir"
    [ -L "$libdir/libglimm-display.so" ] || fail "no development link libglimm-display.so"
    exported=$(nm -D --defined-only -C "$library")
    for wanted in 'glimm::TGlimmage::Execute()' 'glimm::TGlimmage::staticMetaObject' \
        'glimm::StringList::Text() const' 'glimm::TextSource::staticMetaObject' \
        'glimm::setExceptionHandler' 'glimm::exceptionMessage' 'glimm::UiFont()' \
        'glimm::TFontData::cell(int, int) const'; do
        grep -qF "$wanted" <<<"$exported" || fail "$wanted is not exported"
    done
    for internal in GlyphRun FontList FontCache GlyphCache GlyphRenderer SampleCells \
        HandleException TFontClass; do
        if grep -q "glimm::$internal" <<<"$exported"; then
            fail "the internal glimm::$internal is exported: $(grep "glimm::$internal" <<<"$exported")"
        fi
    done
    echo "exports: the public API and nothing internal"
    ;;
*)
    fail "no such check"
    ;;
esac
