#!/usr/bin/env bash
# scripts/check-layers passes on the source tree, and on a fixture with one
# include of each kind that breaks the order it fails naming exactly those.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
status=0

if ! "$top/scripts/check-layers"; then
  echo "FAIL: the source tree breaks the order of the layers"
  status=1
fi

out=$("$top/scripts/check-layers" "$top/tests/layers/fixture")
code=$?
expected="common/upward.h:5: src/common includes from src/engine, a layer above it: #include \"engine/conv.h\"
common/host.h:3: src/common is host-neutral but includes a host's header: #include <libgimp/gimp.h>
src/extra: a folder that is not in the order of the layers (scripts/check-layers)
gimp3/tiles.cpp:3: src/gimp3 includes from src/pixels, a layer of GIMP 2.10's: #include \"pixels/prevman.h\""
if [ $code -ne 1 ] || [ "$(sort <<<"$out")" != "$(sort <<<"$expected")" ]; then
  echo "FAIL: on the fixture the scan exited $code and printed:"
  echo "$out"
  echo "expected exit 1 and:"
  echo "$expected"
  status=1
fi
exit $status
