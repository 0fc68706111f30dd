#!/usr/bin/env bash
# nitidor-cli built in the Debian 13 root, without GIMP 2, gives the pixels
# and the estimate of this machine's nitidor-cli: on the sample at 8 bits
# (the sample's settings, the defaults, --auto) and at 16 bits (the float
# path), and the same report of the sample's blur.
#
# Usage: tests/gimp3/test_root_cli.sh ROOT ROOT_CLI CLI
#   ROOT_CLI is the root's nitidor-cli as this machine sees it.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
root=${1:?usage: test_root_cli.sh ROOT ROOT_CLI CLI}
root_cli=${2#"$root"}
cli=$3
in_root() { chroot "$root" env -i HOME=/root PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"; }

work=/build/root-cli-test-$$
tmp=$root$work
mkdir -p "$tmp"
trap 'rm -rf "$tmp"' EXIT
cp "$top/examples/sample.png" "$tmp/sample.png"
convert "$tmp/sample.png" -depth 16 "$tmp/sample16.tif"

status=0
if in_root pkg-config --exists gimp-2.0 || in_root dpkg-query -W 'libgimp2.0*' >/dev/null 2>&1; then
  echo "FAIL  the root has GIMP 2's libgimp"
  status=1
fi
run() {
  local name=$1 input=$2 output=$3
  shift 3
  "$cli" sharpen "$tmp/$input" "$tmp/here-$output" "$@" >"$tmp/log" 2>&1 &&
    in_root "$root_cli" sharpen "$work/$input" "$work/root-$output" "$@" >>"$tmp/log" 2>&1 ||
    { echo "FAIL  $name: a run failed"; cat "$tmp/log"; status=1; return; }
  local diff
  diff=$(compare -metric AE "$tmp/here-$output" "$tmp/root-$output" null: 2>&1)
  if [ "$diff" = 0 ]; then
    echo "ok    $name: the same pixels"
  else
    echo "FAIL  $name: $diff pixels differ"
    status=1
  fi
}
run "8 bits, the sample's settings" sample.png a.png --mat-size 10 --radius 2.5 --gauss 0 \
  --correlation 0.5 --noise 0.003
run "8 bits, the defaults" sample.png b.png
run "8 bits, --auto" sample.png c.png --auto
run "16 bits" sample16.tif d.tif --radius 2.5 --noise 0.003

here=$("$cli" estimate "$tmp/sample.png" --json 2>&1)
there=$(in_root "$root_cli" estimate "$work/sample.png" --json 2>&1)
if [ "${here//$tmp/}" = "${there//$work/}" ]; then
  echo "ok    the same estimate"
else
  printf 'FAIL  the estimates differ:\n%s\n%s\n' "$here" "$there"
  status=1
fi
exit $status
