#!/usr/bin/env bash
# The library's ABI against the baseline kept in the repository, with abigail's tools.
#
#   abi_check.sh check   LIBRARY BASELINE HEADER_DIR...   fails on an incompatible change
#   abi_check.sh refresh LIBRARY BASELINE HEADER_DIR...   writes the baseline of a soname
#
# Only what the public headers declare counts. A baseline is the ABI of one soname as its
# first release made it: an incompatible change passes only with a new soname, and a new
# baseline; additions pass, and the report says what they are. Refreshing a baseline
# takes in additions, never an incompatible change.
set -euo pipefail
mode=$1
library=$2
baseline=$3
shift 3
headers=()
for dir in "$@"; do
    headers+=(--headers-dir "$dir")
done

# The source tree's own folder is left out of the description: it names no ABI, and
# differs from one checkout to another.
root=$(cd "$(dirname "$0")/.." && pwd)
describe() {
    abidw --no-corpus-path --no-comp-dir-path --no-show-locs --drop-undefined-syms \
        --drop-private-types "${headers[@]}" "$1" | sed "s|$root/||g"
}

# The baseline is kept compressed: a twentieth of the size, and the description of the
# types it reaches (Qt's among them) is not text anybody reads or searches.
# abidiff's status is a bit set: 4 an ABI change, 8 an incompatible one, 1 and 2 errors.
compare() {
    local status=0
    abidiff --suppressions "$(dirname "$0")/abi_suppressions.ini" \
        "$scratch/baseline.abi" "$scratch/built.abi" >"$scratch/report" || status=$?
    if ((status & 3)); then
        cat "$scratch/report"
        echo "abi_check: abidiff failed (status $status)" >&2
        exit 1
    fi
    if ((status & 8)); then
        cat "$scratch/report"
        echo "abi_check: an incompatible change to the ABI under the same soname: raise the" \
            "soname, and write the new soname's baseline" >&2
        exit 1
    fi
    return $((status & 4))
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
describe "$library" >"$scratch/built.abi"
soname() { grep -o -m1 "soname='[^']*'" "$1"; }
if [ -f "$baseline" ]; then
    gzip -dc "$baseline" >"$scratch/baseline.abi"
    if [ "$(soname "$scratch/baseline.abi")" != "$(soname "$scratch/built.abi")" ]; then
        echo "abi_check: $baseline is the baseline of $(soname "$scratch/baseline.abi")," \
            "not of the library's $(soname "$scratch/built.abi")" >&2
        exit 1
    fi
fi

case "$mode" in
refresh)
    # Additions are taken in; an incompatible change is refused here as in the test.
    [ ! -f "$baseline" ] || compare || true
    gzip -n -9 <"$scratch/built.abi" >"$baseline"
    echo "abi_check: wrote $baseline"
    ;;
check)
    if [ ! -f "$baseline" ]; then
        echo "abi_check: no baseline for $(soname "$scratch/built.abi"): write it with the" \
            "abi-baseline target when its first release is made" >&2
        exit 1
    fi
    if ! compare; then
        cat "$scratch/report"
        echo "abi_check: compatible additions; refresh the baseline when they are released"
    fi
    echo "abi_check: compatible with the baseline"
    ;;
*)
    echo "usage: $0 check|refresh LIBRARY BASELINE HEADER_DIR..." >&2
    exit 2
    ;;
esac
