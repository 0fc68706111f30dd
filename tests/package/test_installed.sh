#!/usr/bin/env bash
# Installs the built Debian 12 packages on this machine, runs what they
# installed from its system location (nitidor-cli, its man page, the plug-in
# in a headless GIMP 2.10 with a fresh profile), purges them and checks that
# nothing they brought is left. Needs root. Exits 0 when every check passed,
# 1 when one failed, 77 when it cannot run here (not root, or the packages are
# installed already and are not ours to remove).
#
# Usage: tests/package/test_installed.sh DIR   (DIR holds the .deb files)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
dir=$(cd "${1:?usage: test_installed.sh DIR}" && pwd)

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: installing packages needs root"
  exit 77
fi
packages=(gimp-nitidor nitidor-cli)
debs=()
for p in "${packages[@]}"; do
  deb=$(ls "$dir/${p}_"*.deb 2>/dev/null | head -n1)
  [ -n "$deb" ] || { echo "no ${p}_*.deb in $dir" >&2; exit 1; }
  debs+=("$deb")
done
root=
in_root() { "$@"; }
tmp=$(mktemp -d)
# shellcheck source=tests/package/lib.sh
. "$here/lib.sh"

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
in=$tmp/in.png
gimp_runs_the_plugin() {
  export GIMP2_DIRECTORY=$tmp/profile
  cat >"$tmp/run.scm" <<SCM
(define (status text)
  (let ((port (open-output-file "$tmp/status")))
    (display text port) (newline port) (close-output-port port)))
(status "not run")
(let ((port (open-output-file "$tmp/help")))
  (for-each (lambda (name)
              (display (list-ref (gimp-procedural-db-proc-info name) 1) port)
              (newline port))
            '("plug-in-nitidor" "plug-in-nitidor-estimate"))
  (close-output-port port))
(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE "$in" "$in")))
       (drw (car (gimp-image-get-active-drawable img))))
  (plug-in-nitidor RUN-NONINTERACTIVE img drw ${settings[*]})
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

package_test_begin
if package_install "${debs[@]}"; then
  check "nitidor-cli --version prints the package's version" cli_version_is_the_packages
  check "man nitidor-cli shows the page" man_page_shows
  if check "GIMP runs $plugin with a fresh profile" gimp_runs_the_plugin; then
    check "the procedures' PDB help ends with the package's version" help_ends_with_version gimp-nitidor
    check "the plug-in's result is nitidor-cli's" plugin_matches_cli /usr/bin/nitidor-cli
    check "the gegl command's nitidor:sharpen gives nitidor-cli's pixels" \
      gegl_command_matches_cli /usr/bin/nitidor-cli
  fi
fi
package_test_end
