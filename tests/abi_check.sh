#!/usr/bin/env bash
# The library's ABI against the baseline kept in the repository, with abigail's tools.
#
#   abi_check.sh check   LIBRARY BASELINE HEADER_DIR...   fails on an incompatible change
#   abi_check.sh refresh LIBRARY BASELINE HEADER_DIR...   writes the baseline anew
#
# Only what the public headers declare counts. An incompatible change passes only with a
# new soname; additions pass, and the report says what they are.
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
case "$mode" in
refresh)
    describe "$library" | gzip -n -9 >"$baseline"
    echo "abi_check: wrote $baseline"
    ;;
check)
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    gzip -dc "$baseline" >"$scratch/baseline.abi"
    describe "$library" >"$scratch/built.abi"
    soname() { grep -o -m1 "soname='[^']*'" "$1"; }
    if [ "$(soname "$scratch/baseline.abi")" != "$(soname "$scratch/built.abi")" ]; then
        echo "abi_check: the soname changed ($(soname "$scratch/baseline.abi") to" \
            "$(soname "$scratch/built.abi")): a new ABI, refresh the baseline"
        exit 0
    fi
    status=0
    abidiff --suppressions "$(dirname "$0")/abi_suppressions.ini" \
        "$scratch/baseline.abi" "$scratch/built.abi" >"$scratch/report" || status=$?
    # abidiff's status is a bit set: 4 an ABI change, 8 an incompatible one, 1 and 2 errors.
    if ((status & 3)); then
        cat "$scratch/report"
        echo "abi_check: abidiff failed (status $status)" >&2
        exit 1
    fi
    if ((status & 8)); then
        cat "$scratch/report"
        echo "abi_check: an incompatible change to the ABI under the same soname" >&2
        exit 1
    fi
    if ((status & 4)); then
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
