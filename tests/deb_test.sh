#!/usr/bin/env bash
# Makes the Debian packages from the build, whatever its install prefix, checks them with
# lintian, unpacks them as dpkg-deb -x would, and runs the unpacked program.
#
#   deb_test.sh BUILD
set -euo pipefail
build=$1
source=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "deb: $*" >&2
    exit 1
}

# Whether a part the tree may leave out is built: CMake says ON or TRUE (or YES, or 1).
built() {
    case "${1^^}" in
    ON | TRUE | YES | 1) return 0 ;;
    *) return 1 ;;
    esac
}

cpack --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1 ||
    fail "cpack failed: $(cat "$scratch/cpack.log")"
! grep -q 'Warning' "$scratch/cpack.log" || fail "cpack warns: $(cat "$scratch/cpack.log")"
packages=(glimm libglimm-display2 libglimm-display-dev)
# The Python bindings, where the tree builds them.
built "${GLIMM_PYTHON:-OFF}" && packages+=(python3-glimm)
# The Qt Quick module, where the tree builds it.
built "${GLIMM_QUICK:-OFF}" && packages+=(qml6-module-glimm)
for package in "${packages[@]}"; do
    deb=$(compgen -G "$scratch/${package}_1.2.0_*.deb") || fail "no $package package"
    # lintian warns as root that it would rather not run so; only its findings count.
    findings=$(lintian "$deb" 2>&1 | grep -v 'root privileges' || true)
    # Errors and warnings alike fail: a warning that is wrong for this package gets an
    # override with its reason, in the package.
    if grep -q '^[EW]:' <<<"$findings"; then
        fail "lintian finds errors or warnings in $package: $findings"
    fi
    [ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "$package has no description"
    contents=$(dpkg-deb -c "$deb")
    grep -q "usr/share/doc/$package/copyright" <<<"$contents" || fail "$package has no copyright"
    dpkg-deb -x "$deb" "$scratch/root"
done

root=$scratch/root
# Debian's own folders, whatever prefix the tree was configured with.
libdir=$root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
[ -e "$libdir/libglimm-display.so.2" ] || fail "the library is not in Debian's multiarch folder"
[ -x "$root/usr/bin/glimm" ] || fail "the program is not in /usr/bin"
[ -z "$(find "$root" -path '*/usr/local*' -print -quit)" ] || fail "a package puts files under /usr/local"
shlibs=$(dpkg-deb --ctrl-tarfile "$(compgen -G "$scratch/libglimm-display2_*.deb")" | tar -xO ./shlibs)
[ "$shlibs" = "libglimm-display 2 libglimm-display2 (>= 1.2.0)" ] ||
    fail "the library package's shlibs file says: $shlibs"
for deb in "$scratch"/libglimm-display2_*.deb; do
    ! dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -qE 'postinst|postrm' ||
        fail "the library package runs ldconfig from scripts as well as its trigger"
done
grep -q '^Format: ' "$root/usr/share/doc/glimm/copyright" || fail "the copyright file is not machine-readable"
grep -q '^License: Expat' "$root/usr/share/doc/glimm/copyright" || fail "the copyright file names no MIT licence"
deps=$(dpkg-deb -f "$(compgen -G "$scratch/glimm_1.2.0_*.deb")" Depends)
# The boot service, the user it runs as, made when the package is configured, and the
# options file an operator starts from.
[ -f "$root/usr/lib/systemd/system/glimm-kiosk.service" ] || fail "glimm has no boot service"
grep -q '^u glimm-kiosk ' "$root/usr/lib/sysusers.d/glimm-kiosk.conf" ||
    fail "glimm does not declare the boot service's user"
program_deb=$(compgen -G "$scratch/glimm_1.2.0_*.deb")
script() { dpkg-deb --ctrl-tarfile "$program_deb" | tar -xO "./$1"; }
script postinst | grep -q 'systemd-sysusers glimm-kiosk.conf' ||
    fail "glimm does not make the service's user"
# The folder of the kiosk's text, made when the package is configured, the user's own.
grep -q '^d /var/lib/glimm-kiosk 0755 glimm-kiosk glimm-kiosk' \
    "$root/usr/lib/tmpfiles.d/glimm-kiosk.conf" || fail "glimm declares no folder for the kiosk's text"
script postinst | grep -q 'systemd-tmpfiles --create glimm-kiosk.conf' ||
    fail "glimm does not make the kiosk's folder"
# The kiosk runs with what the package depends on: Qt's X plugin, in libqt6gui6, where
# Wayland's (a recommendation) is not installed.
grep -q '^Environment=QT_QPA_PLATFORM=wayland;xcb ' "$root/usr/lib/systemd/system/glimm-kiosk.service" ||
    fail "the kiosk needs a platform plugin the package does not depend on"
# The unit keeps the sign to what it needs: systemd rates its exposure 5.0 or less.
service=$root/usr/lib/systemd/system/glimm-kiosk.service
systemd-analyze security --offline=yes --threshold=50 "$service" >"$scratch/security.log" 2>&1 ||
    fail "the kiosk's unit is not hardened: $(grep -E 'Overall|✗' "$scratch/security.log" | tail -n 20)"
# Removed, the kiosk is stopped; purged, its enablement is forgotten.
script prerm | grep -q 'deb-systemd-invoke stop glimm-kiosk.service' ||
    fail "removing glimm leaves the kiosk running"
script postrm | grep -q 'deb-systemd-helper purge glimm-kiosk.service' ||
    fail "purging glimm leaves the kiosk enabled"
for maintainer in postinst prerm postrm; do
    script "$maintainer" | sh -n || fail "glimm's $maintainer is no shell script"
done
[ -f "$root/usr/share/doc/glimm/examples/glimm-kiosk" ] || fail "glimm has no example options file"
# A broker's password reaches the kiosk as a credential, never through its environment.
grep -qx 'LoadCredential=mqtt-password:/etc/glimm-kiosk/mqtt-password' \
    "$root/usr/share/doc/glimm/examples/mqtt-password.conf" ||
    fail "glimm has no drop-in that gives the kiosk its password as a credential"
! grep -q '^[^#]*GLIMM_MQTT_PASSWORD' "$root/usr/share/doc/glimm/examples/glimm-kiosk" ||
    fail "the example options file puts the password in the environment"
# The broker's client goes with the program, where the program looks for it.
[ -x "$root/usr/libexec/glimm/glimm-mqtt-client" ] ||
    fail "the MQTT client is not in /usr/libexec/glimm"
# Its libraries load: given no settings, it ends with status 2 at once.
status=0
"$root/usr/libexec/glimm/glimm-mqtt-client" </dev/null || status=$?
[ "$status" -eq 2 ] || fail "the unpacked MQTT client does not start (status $status)"
for wanted in libglimm-display2 libqt6widgets6 libgif7 libwebpmux3 libmosquitto1; do
    grep -q "$wanted" <<<"$deps" || fail "glimm does not depend on $wanted: $deps"
done
version=$(LD_LIBRARY_PATH=$libdir "$root/usr/bin/glimm" --version)
[ "$version" = "Glimm 1.2.0" ] || fail "the unpacked program says '$version'"
manual=$(gzip -dc "$root/usr/share/man/man1/glimm.1.gz" | head -n 1)
grep -q '"Glimm 1.2.0"' <<<"$manual" || fail "the manual page says: $manual"
# Rendering needs no display: the encoders the package depends on are all it uses.
env -u DISPLAY -u WAYLAND_DISPLAY LD_LIBRARY_PATH=$libdir "$root/usr/bin/glimm" \
    --render - --seconds 1 Glimm >"$scratch/sign.gif" || fail "the unpacked program cannot render"
gif=$(head -c 6 "$scratch/sign.gif")
[ "$gif" = "GIF89a" ] || fail "the unpacked program renders no GIF"
examples=$root/usr/share/doc/libglimm-display-dev/examples
[ -f "$examples/marquee_window/main.cpp" ] && [ -f "$examples/marquee_window/CMakeLists.txt" ] ||
    fail "the C++ example is not in the -dev package"
if built "${GLIMM_PYTHON:-OFF}"; then
    # The module where Debian's Python finds it, importable with nothing but PyQt6 beside it.
    module=$(compgen -G "$root/usr/lib/python3/dist-packages/glimm.cpython-*.so") ||
        fail "no module in /usr/lib/python3/dist-packages"
    deps=$(dpkg-deb -f "$(compgen -G "$scratch/python3-glimm_1.2.0_*.deb")" Depends)
    for wanted in libglimm-display2 python3-pyqt6 'python3 (>='; do
        grep -qF "$wanted" <<<"$deps" || fail "python3-glimm does not depend on $wanted: $deps"
    done
    QT_QPA_PLATFORM=offscreen PYTHONPATH=$(dirname "$module") LD_LIBRARY_PATH=$libdir \
        /usr/bin/python3 -c "from glimm import TGlimmage" || fail "the unpacked module does not import"
    # uic's plugin where PyQt6's uic looks: a form holding the marquee loads.
    plugins=$root/usr/lib/python3/dist-packages/PyQt6/uic/widget-plugins
    [ -f "$plugins/glimm.py" ] || fail "uic's plugin is not beside PyQt6's own"
    QT_QPA_PLATFORM=offscreen PYTHONPATH=$(dirname "$module") LD_LIBRARY_PATH=$libdir \
        /usr/bin/python3 -c "
import sys
from PyQt6 import uic
from PyQt6.QtWidgets import QApplication
import glimm
uic.widgetPluginPath.append('$plugins')
application = QApplication([])
assert isinstance(uic.loadUi('$source/tests/install/marquee.ui').marquee, glimm.TGlimmage)
" || fail "uic cannot load a form with the unpacked module and plugin"
    [ -f "$root/usr/share/sip/glimm/glimm.sip" ] || fail "the .sip files are not in the -dev package"
    # The Python example with the Python module, which is all it needs.
    python_examples=$root/usr/share/doc/python3-glimm/examples
    [ -f "$python_examples/python/marquee_window.py" ] || fail "the Python example is not in python3-glimm"
    # The stubs, found by mypy as an installed package's are, with no MYPYPATH.
    env -u MYPYPATH PYTHONPATH=$(dirname "$module") /usr/bin/python3 -m mypy --strict \
        --cache-dir "$scratch/mypy-cache" "$python_examples/python/marquee_window.py" >"$scratch/mypy.log" 2>&1 ||
        fail "mypy finds no types for the unpacked module: $(cat "$scratch/mypy.log")"
fi
if built "${GLIMM_QUICK:-OFF}"; then
    # The module in Qt's QML folder, as Debian's own modules are, where Qt finds it with no
    # import path; a QML scene imports it from there.
    module_dir=$libdir/qt6/qml/Glimm
    for file in qmldir plugins.qmltypes libglimm_quick_plugin.so; do
        [ -f "$module_dir/$file" ] || fail "qml6-module-glimm has no $file in Qt's QML folder"
    done
    deps=$(dpkg-deb -f "$(compgen -G "$scratch/qml6-module-glimm_1.2.0_*.deb")" Depends)
    for wanted in 'libglimm-display2 (= 1.2.0)' qml6-module-qtquick; do
        grep -qF "$wanted" <<<"$deps" || fail "qml6-module-glimm does not depend on $wanted: $deps"
    done
    printf 'import QtQuick\nimport Glimm\nMarquee { text: "Hi"; Component.onCompleted: Qt.quit() }\n' \
        >"$scratch/scene.qml"
    QT_QPA_PLATFORM=offscreen QML_IMPORT_PATH=$root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/qt6/qml \
        LD_LIBRARY_PATH=$libdir /usr/lib/qt6/bin/qml "$scratch/scene.qml" >"$scratch/qml.log" 2>&1 ||
        fail "the unpacked module does not load: $(cat "$scratch/qml.log")"
fi
echo "deb: ${#packages[@]} packages built, lintian-clean, unpacked, and the program runs"
