#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what lands on the desktop: the
# program, its desktop entry, its AppStream metadata and its icon at every size.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

id=org.glimm.Glimm
test -x "$prefix/bin/glimm"
desktop-file-validate "$prefix/share/applications/$id.desktop"
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/$id.metainfo.xml"
for size in 16 20 24 32 40 48 64 256; do
    icon="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
    actual=$(identify -format '%wx%h' "$icon")
    if [ "$actual" != "${size}x${size}" ]; then
        echo "$icon is $actual, not ${size}x${size}" >&2
        exit 1
    fi
done
echo "installed: program, desktop entry, metadata and 8 icons"
