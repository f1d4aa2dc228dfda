#!/usr/bin/env bash
# A host built against 1.0's headers, run where the dynamic loader finds this build's
# library: it must either read its list right or not start for want of the library it was
# linked with (soname 1). It must never start with a library that reads its objects
# otherwise, as 1.1 did under soname 1.
#
#   host_of_1_0_test.sh HOST LIBRARY_DIR
set -uo pipefail
host=$1
library_dir=$2
output=$(LD_LIBRARY_PATH=$library_dir "$host" 2>&1)
status=$?
if [ "$status" -eq 0 ] && [ "$output" = "the lines read right" ]; then
    echo "host of 1.0: runs with this library and reads its list right"
elif [ "$status" -eq 127 ] && grep -q 'libglimm-display.so.1: cannot open shared object' <<<"$output"; then
    echo "host of 1.0: does not load this library, whose soname is another"
else
    echo "host of 1.0: started with this library and failed (status $status): $output" >&2
    exit 1
fi
