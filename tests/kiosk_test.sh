#!/usr/bin/env bash
# Starts the sign as its boot service does, in the service's own compositor (cage) with no
# desktop and no window manager: the command line and environment are the unit's, with
# the build's program in place of the installed one and the options file an operator
# writes. cage draws into a window of an X server of the test's own (its headless output
# cannot be read back with the software renderer a machine without a GPU has). The text
# file appears only after the sign has started, as at boot; then the board must fill the
# compositor's output alone.
#
#   kiosk_test.sh SOURCE GLIMM_BINARY [decorated]
#
# With `decorated`, cage runs without -d: it maximizes the sign's window and leaves its
# decorations to the sign, which must still show the board alone, frameless.
set -euo pipefail
source=$1
glimm=$2
decorated=${3:-}
unit=$source/packaging/kiosk/glimm-kiosk.service
scratch=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
    echo "kiosk: $*" >&2
    [ -f "$scratch/cage.log" ] && sed 's/^/kiosk: cage: /' "$scratch/cage.log" >&2
    exit 1
}

# What the unit runs, and how.
unit_value() { sed -n "s/^$1=//p" "$unit"; }
exec_start=$(unit_value ExecStart)
[[ $exec_start == "/usr/bin/cage "*" -- /usr/bin/glimm --fullscreen --start \$GLIMM_OPTIONS" ]] ||
    fail "the unit does not start the sign full screen in cage: $exec_start"
[ "$(unit_value Restart)" = always ] || fail "the unit does not start the sign again when it ends"
grep -qx 'EnvironmentFile=-/etc/default/glimm-kiosk' "$unit" || fail "the unit reads no options file"
grep -q '^TTYPath=/dev/tty1$' "$unit" || fail "the unit does not run on the first console"

# The sign runs as a user of its own: cage refuses root, and the test's user may be root.
# It runs with the unit's limits that hold outside systemd too: no new privileges, no
# capabilities, and files only its own. (Its view of the file system, its system calls and
# devices are systemd's to limit; the package test rates them.)
as_user=(setpriv)
[ "$(unit_value NoNewPrivileges)" = yes ] || fail "the unit lets the sign gain privileges"
as_user+=(--no-new-privs)
grep -qx 'CapabilityBoundingSet=' "$unit" || fail "the unit leaves the sign capabilities"
umask=$(unit_value UMask)
[ -n "$umask" ] || fail "the unit leaves the sign's files readable by others"
chmod 755 "$scratch"
if [ "$(id -u)" -eq 0 ]; then
    as_user+=(--reuid=nobody --regid=nogroup --clear-groups --bounding-set=-all --inh-caps=-all)
    chown nobody:nogroup "$scratch"
fi
run_as_user() { "${as_user[@]}" "$@"; }
mkdir -p "$scratch/runtime" "$scratch/home"
chmod 700 "$scratch/runtime"
[ "$(id -u)" -ne 0 ] || chown nobody:nogroup "$scratch/runtime" "$scratch/home"

# The options file, as the example the package ships says, for a text not there yet.
text=$scratch/sign.txt
cat >"$scratch/glimm-kiosk" <<OPTIONS
GLIMM_OPTIONS="--follow --file $text"
OPTIONS

# No access control: cage runs as another user, on a display that is the test's own.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -ac 3>"$scratch/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do
    [ -s "$scratch/display" ] && break
    sleep 0.1
done
display=:$(cat "$scratch/display")
[ "$display" != : ] || fail "Xvfb named no display"

# The unit's command, with its environment, split at spaces as systemd splits $GLIMM_OPTIONS.
eval "$(sed -n 's/^GLIMM_OPTIONS=/options=/p' "$scratch/glimm-kiosk")"
command=${exec_start/\/usr\/bin\/cage/cage}
[ "$decorated" = decorated ] && command=${command/cage -d -- /cage -- }
command=${command/\/usr\/bin\/glimm/$glimm}
read -r -a words <<<"${command/\$GLIMM_OPTIONS/$options}"
read -r -a unit_environment <<<"$(unit_value Environment | grep -v '^GLIMM_OPTIONS')"
env -i PATH="$PATH" HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" DISPLAY="$display" \
    WLR_BACKENDS=x11 WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 "${unit_environment[@]}" \
    "${as_user[@]}" sh -c 'umask "$0" && exec "$@"' "$umask" "${words[@]}" >"$scratch/cage.log" 2>&1 &
pids+=($!)

# Grey while there is no text: the sign waits for the file.
sleep 2
kill -0 "${pids[1]}" 2>/dev/null || fail "the sign ended before its text came"
echo "Kiosk" >"$text"

# The board alone fills the output: every pixel white or grey, and some white.
shown=0
for _ in $(seq 100); do
    if DISPLAY=$display import -window root "$scratch/shot.png" 2>/dev/null; then
        colours=$(convert "$scratch/shot.png" -format '%c' histogram:info:- |
            sed -n 's/.*#\([0-9A-F]\{6\}\).*/\1/p' | sort -u | tr '\n' ' ')
        if [ "$colours" = "808080 FFFFFF " ]; then
            shown=1
            break
        fi
    fi
    sleep 0.2
done
[ "$shown" -eq 1 ] || fail "the board does not fill the output alone; its colours: $colours"
echo "kiosk: the board fills cage's output alone, and shows the file that came after it"
