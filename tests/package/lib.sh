# The install → run → purge steps that the package tests share, for packages
# installed on this machine or into a Debian root. Sourced by a test after it
# has set:
#   packages   the package names
#   debs       their .deb files, as paths of this machine
#   root       the system they go into: "" for this machine, else the root's folder
#   in_root    a function that runs its arguments in that system
#   tmp        a scratch folder of this machine
#   top        the source tree
# A test calls package_test_begin first and package_test_end last. Its GIMP
# run sharpens $tmp/in.png (the bundled sample) with the settings below into
# $tmp/gimp.png and writes the help of each procedure it registers into
# $tmp/help, one line each.

settings=(10 2.5 0.0 0.5 0.003)

passed=0
failed=()
installed=no

# Runs "$@" as the check WHAT and prints its outcome; its output is shown
# only when it fails.
check() {
  local what=$1
  shift
  if "$@" >"$tmp/check.log" 2>&1; then
    echo "  ok    $what"
    passed=$((passed + 1))
    return 0
  fi
  echo "  FAIL  $what"
  sed 's/^/        /' "$tmp/check.log" | tail -n 20
  failed+=("$what")
  return 1
}

is_installed() {
  in_root dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null | grep -q '^.[^n]'
}

package_cleanup() {
  [ "$installed" = yes ] && in_root dpkg --purge "${packages[@]}" >/dev/null 2>&1
  rm -rf "$tmp"
}

# Takes the machine's package-test lock (a second run would purge under the
# first), leaves with 77 when a package is installed already (not ours to
# remove), and notes which of the packages' paths exist before they come:
# those must stay, the rest must go again.
package_test_begin() {
  mkdir -p /run/lock
  exec 9>/run/lock/nitidor-package-test.lock
  flock -w 600 9 || { echo "another package test holds the lock" >&2; exit 1; }
  local p deb path
  for p in "${packages[@]}"; do
    if is_installed "$p"; then
      echo "skipped: $p is already installed${root:+ in $root} (remove it to run this test)"
      exit 77
    fi
  done
  trap package_cleanup EXIT
  for deb in "${debs[@]}"; do
    dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^$'
  done | sort -u >"$tmp/paths"
  while read -r path; do
    [ -e "$root$path" ] || [ -L "$root$path" ] && echo "$path"
  done <"$tmp/paths" >"$tmp/before"
  cp "$top/examples/sample.png" "$tmp/in.png"
  echo "Package test${root:+ in $root}: ${debs[*]##*/}"
}

# Installs the packages from the paths given (as the target system sees them)
# and lists what each brought.
package_install() {
  installed=yes
  check "install ${packages[*]}" in_root env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y --no-install-recommends "$@" || return 1
  local p
  for p in "${packages[@]}"; do
    echo "  dpkg -L $p:"
    in_root dpkg -L "$p" | sed 's/^/    /'
  done
  check "every file dpkg -L lists exists" files_listed_exist
}

files_listed_exist() {
  local p path status=0
  for p in "${packages[@]}"; do
    while read -r path; do
      [ -e "$root$path" ] || { echo "$p lists $path, which is missing"; status=1; }
    done < <(in_root dpkg -L "$p")
  done
  return $status
}

purge_packages() {
  in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y "${packages[@]}" || return 1
  installed=no
}

nothing_left() {
  local p path status=0
  for p in "${packages[@]}"; do
    is_installed "$p" && { echo "dpkg still knows $p"; status=1; }
  done
  while read -r path; do
    if grep -qxF "$path" "$tmp/before"; then
      [ -e "$root$path" ] || { echo "$path existed before and is gone"; status=1; }
    elif [ -e "$root$path" ] || [ -L "$root$path" ]; then
      echo "left behind: $path"
      status=1
    fi
  done <"$tmp/paths"
  return $status
}

# Purges, looks for leftovers and prints the summary; fails unless every
# check passed and the packages are gone.
package_test_end() {
  if [ "$installed" = yes ]; then
    check "purge ${packages[*]}" purge_packages
    check "nothing of the packages is left" nothing_left
  fi
  echo "Package test${root:+ in $root}: ${passed} passed, ${#failed[@]} failed"
  local what
  for what in "${failed[@]}"; do
    echo "  failed: $what"
  done
  [ ${#failed[@]} -eq 0 ] && [ "$installed" = no ]
}

# Same pixels in two image files (ImageMagick's count of differing pixels).
same_pixels() {
  local diff
  diff=$(compare -metric AE "$1" "$2" null: 2>&1)
  [ "$diff" = 0 ] || { echo "$1 and $2: $diff pixels differ"; return 1; }
}

# help_ends_with_version PACKAGE: each procedure's help (a line of $tmp/help)
# ends with the package's version.
help_ends_with_version() {
  local want line status=0
  want="Version $(in_root dpkg-query -W -f='${Version}' "$1")."
  [ -s "$tmp/help" ] || { echo "no help was read"; return 1; }
  while IFS= read -r line || [ -n "$line" ]; do
    [[ $line == *"$want" ]] || { echo "help without '$want': $line"; status=1; }
  done <"$tmp/help"
  return $status
}

# plugin_matches_cli CLI: on 8-bit images the plug-in and nitidor-cli run the
# same engine, so GIMP's result and the CLI's must be the same pixels, and not
# the input's.
plugin_matches_cli() {
  "$1" sharpen -f "$tmp/in.png" "$tmp/cli.png" --mat-size "${settings[0]}" --radius "${settings[1]}" \
    --gauss "${settings[2]}" --correlation "${settings[3]}" --noise "${settings[4]}" || return 1
  same_pixels "$tmp/gimp.png" "$tmp/cli.png" || return 1
  ! same_pixels "$tmp/in.png" "$tmp/gimp.png" >/dev/null || { echo "the result is the input"; return 1; }
}

# gegl_command_matches_cli CLI [RUN]: the gegl command (run through RUN, if
# given, with the files in $work there) filters in.png with nitidor:sharpen
# and the settings as nitidor-cli does, within one level (GEGL rounds its
# floats where the 8-bit engine truncates), and changes it.
gegl_command_matches_cli() {
  local cli=$1 dir=${work:-$tmp} peak
  shift
  "$@" gegl "$dir/in.png" -o "$dir/gegl.png" -- nitidor:sharpen mat-size="${settings[0]}" \
    radius="${settings[1]}" gauss="${settings[2]}" correlation="${settings[3]}" \
    noise="${settings[4]}" || return 1
  "$cli" sharpen "$tmp/in.png" "$tmp/cli.png" --mat-size "${settings[0]}" --radius "${settings[1]}" \
    --gauss "${settings[2]}" --correlation "${settings[3]}" --noise "${settings[4]}" || return 1
  # The largest difference of any channel, as a fraction of the range.
  peak=$(compare -metric PAE "$tmp/gegl.png" "$tmp/cli.png" null: 2>&1 | sed -n 's/.*(\(.*\))/\1/p')
  awk -v p="$peak" 'BEGIN { exit !(p != "" && p <= 1.5 / 255) }' ||
    { echo "gegl and nitidor-cli differ by $peak of the range"; return 1; }
  ! same_pixels "$tmp/in.png" "$tmp/gegl.png" >/dev/null || { echo "the result is the input"; return 1; }
}
