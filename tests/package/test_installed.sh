#!/usr/bin/env bash
# Installs the built Debian packages on this machine, runs what they installed
# from its system location (nitidor-cli, its man page, the plug-in in a
# headless GIMP with a fresh profile), purges them and checks that nothing
# they brought is left. Needs root. Exits 0 when every check passed, 1 when
# one failed, 77 when it cannot run here (not root, or the packages are
# installed already and are not ours to remove).
#
# Usage: tests/package/test_installed.sh DIR   (DIR holds the .deb files)
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(cd "${1:?usage: test_installed.sh DIR}" && pwd)
packages=(gimp-nitidor nitidor-cli)

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: installing packages needs root"
  exit 77
fi
debs=()
for p in "${packages[@]}"; do
  deb=$(ls "$dir/${p}_"*.deb 2>/dev/null | head -n1)
  [ -n "$deb" ] || { echo "no ${p}_*.deb in $dir" >&2; exit 1; }
  debs+=("$deb")
done

# One install at a time on a machine: a second run would purge under the first.
exec 9>/run/lock/nitidor-package-test.lock
flock -w 600 9 || { echo "another package test holds the lock" >&2; exit 1; }

for p in "${packages[@]}"; do
  if dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null | grep -q '^.[^n]'; then
    echo "skipped: $p is already installed here (remove it to run this test)"
    exit 77
  fi
done

tmp=$(mktemp -d)
installed=no
cleanup() {
  [ "$installed" = yes ] && dpkg --purge "${packages[@]}" >/dev/null 2>&1
  rm -rf "$tmp"
}
trap cleanup EXIT

passed=0
failed=()
skipped=()
check() {
  local what=$1
  shift
  if "$@" >"$tmp/check.log" 2>&1; then
    echo "  ok    $what"
    passed=$((passed + 1))
    return 0
  else
    echo "  FAIL  $what"
    sed 's/^/        /' "$tmp/check.log" | tail -n 20
    failed+=("$what")
    return 1
  fi
}

# Which of the packages' paths exist before: those must stay, the rest must go.
for deb in "${debs[@]}"; do
  dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^$'
done | sort -u >"$tmp/paths"
while read -r path; do
  [ -e "$path" ] || [ -L "$path" ] && echo "$path"
done <"$tmp/paths" >"$tmp/before"

install_packages() {
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${debs[@]}"
}

files_listed_exist() {
  local p path status=0
  for p in "${packages[@]}"; do
    while read -r path; do
      [ -e "$path" ] || { echo "$p lists $path, which is missing"; status=1; }
    done < <(dpkg -L "$p")
  done
  return $status
}

cli_version_is_the_packages() {
  local want got
  want="nitidor-cli $(dpkg-query -W -f='${Version}' nitidor-cli)"
  got=$(/usr/bin/nitidor-cli --version)
  [ "$got" = "$want" ] || { echo "printed '$got', expected '$want'"; return 1; }
}

man_page_shows() {
  local page
  page=$(MANWIDTH=80 man -P cat nitidor-cli) || return 1
  grep -q 'nitidor-cli' <<<"$page" || { echo "the page does not name nitidor-cli"; return 1; }
}

# The installed plug-in, as every user's GIMP finds it: a profile GIMP makes
# afresh, with nothing in its own plug-in folder.
plugin=$(dpkg-deb -c "${debs[0]}" | awk '{print $NF}' | sed 's|^\./|/|' | grep '/plug-ins/nitidor$')
cp "$top/examples/sample.png" "$tmp/in.png"
in=$tmp/in.png
settings="10 2.5 0.0 0.5 0.003"
gimp_runs_the_plugin() {
  export GIMP2_DIRECTORY=$tmp/profile
  cat >"$tmp/run.scm" <<SCM
(define (status text)
  (let ((port (open-output-file "$tmp/status")))
    (display text port) (newline port) (close-output-port port)))
(status "not run")
(let* ((info (gimp-procedural-db-proc-info "plug-in-nitidor"))
       (port (open-output-file "$tmp/help")))
  (display (list-ref info 1) port) (close-output-port port))
(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE "$in" "$in")))
       (drw (car (gimp-image-get-active-drawable img))))
  (plug-in-nitidor RUN-NONINTERACTIVE img drw $settings)
  (gimp-file-save RUN-NONINTERACTIVE img drw "$tmp/gimp.png" "$tmp/gimp.png")
  (status "saved"))
(gimp-quit 0)
SCM
  timeout 300 gimp -i -d -f -b - <"$tmp/run.scm" >"$tmp/gimp.log" 2>&1
  [ "$(cat "$tmp/status" 2>/dev/null)" = saved ] || { tail -n 20 "$tmp/gimp.log"; return 1; }
  [ -z "$(ls -A "$GIMP2_DIRECTORY/plug-ins")" ] || { echo "the profile has plug-ins of its own"; return 1; }
  # pluginrc names plug-ins of GIMP's system folder relative to it.
  grep -qF "(plug-in-def \"\${gimp_plug_in_dir}/${plugin#*/gimp/2.0/}\"" "$GIMP2_DIRECTORY/pluginrc" ||
    { echo "GIMP did not register $plugin"; return 1; }
}

help_ends_with_version() {
  local want
  want="Version $(dpkg-query -W -f='${Version}' gimp-nitidor)."
  [[ $(cat "$tmp/help") == *"$want" ]] || { echo "help: $(cat "$tmp/help")"; return 1; }
}

same_pixels() {
  local diff
  diff=$(compare -metric AE "$1" "$2" null: 2>&1)
  [ "$diff" = 0 ] || { echo "$1 and $2: $diff pixels differ"; return 1; }
}

# The plug-in and the CLI run the same code: GIMP's result and the CLI's must
# be the same pixels, and not the input's.
plugin_matches_cli() {
  local s
  read -r -a s <<<"$settings"
  /usr/bin/nitidor-cli sharpen "$in" "$tmp/cli.png" --mat-size "${s[0]}" --radius "${s[1]}" \
    --gauss "${s[2]}" --correlation "${s[3]}" --noise "${s[4]}" || return 1
  same_pixels "$tmp/gimp.png" "$tmp/cli.png" || return 1
  ! same_pixels "$in" "$tmp/gimp.png" >/dev/null || { echo "the result is the input"; return 1; }
}

purge_packages() {
  DEBIAN_FRONTEND=noninteractive apt-get purge -y "${packages[@]}" || return 1
  installed=no
}

nothing_left() {
  local p path status=0
  for p in "${packages[@]}"; do
    if dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null | grep -q '^.[^n]'; then
      echo "dpkg still knows $p: $(dpkg-query -W -f='${db:Status-Abbrev}' "$p")"
      status=1
    fi
  done
  while read -r path; do
    if grep -qxF "$path" "$tmp/before"; then
      [ -e "$path" ] || { echo "$path existed before and is gone"; status=1; }
    elif [ -e "$path" ] || [ -L "$path" ]; then
      echo "left behind: $path"
      status=1
    fi
  done <"$tmp/paths"
  return $status
}

echo "Package test: ${debs[*]##*/}"
installed=yes
if check "install ${packages[*]}" install_packages; then
  check "every file dpkg -L lists exists" files_listed_exist
  check "nitidor-cli --version prints the package's version" cli_version_is_the_packages
  if dpkg -L nitidor-cli | grep -q '^/usr/share/man/'; then
    check "man nitidor-cli shows the page" man_page_shows
  else
    echo "  skip  man nitidor-cli: the package has no manual page yet"
    skipped+=("man nitidor-cli")
  fi
  if check "GIMP runs $plugin with a fresh profile" gimp_runs_the_plugin; then
    check "the plug-in's PDB help ends with the package's version" help_ends_with_version
    check "the plug-in's result is nitidor-cli's" plugin_matches_cli
  fi
  check "purge ${packages[*]}" purge_packages
  check "nothing of the packages is left" nothing_left
fi

echo "Package test: ${passed} passed, ${#failed[@]} failed, ${#skipped[@]} skipped"
for what in "${failed[@]}"; do
  echo "  failed: $what"
done
[ ${#failed[@]} -eq 0 ] && [ "$installed" = no ]
