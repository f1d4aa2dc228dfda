#!/usr/bin/env bash
# Every picture under docs/, drawn by the program with the set-up's faces alone.
#
#   docs_pictures.sh write GLIMM FONTCONFIG_FILE   draws them anew into docs/
#   docs_pictures.sh check GLIMM FONTCONFIG_FILE   fails when one is not what the build draws
#
# `cmake --build build --target docs-pictures` writes them; the test Docs.PicturesAreWhatTheBuildDraws checks.
set -euo pipefail
mode=$1
glimm=$2
export FONTCONFIG_FILE=$(realpath "$3")
source=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_RUNTIME_DIR=$scratch HOME=$scratch

# The pictures, each with the command line the README shows for it.
draw() {
    local name=$1
    shift
    env -u DISPLAY -u WAYLAND_DISPLAY "$glimm" --render "$scratch/$name" "$@"
}
draw glimm.gif Glimm
draw scripts.gif --size 480x64 -- "Hello  مرحبا  नमस्ते  🎉"

status=0
for drawn in "$scratch"/*.gif; do
    name=$(basename "$drawn")
    if [ "$mode" = write ]; then
        cp "$drawn" "$source/docs/$name"
        echo "docs_pictures: wrote docs/$name"
    elif ! cmp -s "$drawn" "$source/docs/$name"; then
        echo "docs_pictures: docs/$name is not what the build draws; write the pictures anew" \
            "with cmake --build build --target docs-pictures" >&2
        status=1
    fi
done
exit "$status"
