#!/usr/bin/env bash
# Installs the built GIMP 3 packages (the plug-in and nitidor-cli) into the
# Debian 13 root (scripts/gimp3-root), runs the installed plug-in there in a
# headless GIMP 3 with a fresh profile, compares its result with nitidor-cli's
# of this machine and of the package, purges the packages and checks that
# nothing they brought is left in the root. Needs root. Exits 0 when every check
# passed, 1 when one failed, 77 when it cannot run here.
#
# Usage: tests/package/test_installed_gimp3.sh DIR CLI
#   DIR holds gimp3-nitidor_*.deb and nitidor-cli_*.deb; CLI is a nitidor-cli
#   of this machine.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
dir=$(cd "${1:?usage: test_installed_gimp3.sh DIR CLI}" && pwd)
cli=${2:?usage: test_installed_gimp3.sh DIR CLI}

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: the Debian 13 root needs root"
  exit 77
fi
packages=(gimp3-nitidor nitidor-cli)
debs=()
for p in "${packages[@]}"; do
  debs+=("$(ls "$dir/${p}"_*.deb 2>/dev/null | head -n1)")
  [ -n "${debs[-1]}" ] || { echo "no ${p}_*.deb in $dir" >&2; exit 1; }
done
root=$("$top/scripts/gimp3-root") || exit 1
in_root() { "$top/scripts/gimp3-root" run "$@"; }
# The scratch folder lies in the root, so both systems see it (as $work there).
work=/build/package-test-$$
tmp=$root$work
mkdir -p "$tmp"
# shellcheck source=tests/package/lib.sh
. "$here/lib.sh"

plugin=$(dpkg-deb -c "${debs[0]}" | awk '{print $NF}' | sed 's|^\./|/|' | grep '/plug-ins/nitidor/nitidor$')

# The installed plug-in, as every user's GIMP 3 finds it: a fresh profile with
# nothing in its own plug-in folder.
gimp3_runs_the_plugin() {
  cat >"$tmp/run.scm" <<SCM
(python-fu-eval #:run-mode RUN-NONINTERACTIVE #:script "import gi
gi.require_version('Gimp', '3.0')
from gi.repository import Gimp
open('$work/help', 'w').write(Gimp.get_pdb().lookup_procedure('plug-in-nitidor').get_help())")
(define img (car (gimp-file-load RUN-NONINTERACTIVE "$work/in.png")))
(define drw (vector-ref (car (gimp-image-get-layers img)) 0))
;; The operation of the package, found by GIMP 3's GEGL; made, never applied.
(gimp-drawable-filter-new drw "nitidor:sharpen" "Nitidor")
(plug-in-nitidor #:run-mode RUN-NONINTERACTIVE #:image img #:drawables (vector drw)
                 #:mat-size ${settings[0]} #:radius ${settings[1]} #:gauss ${settings[2]}
                 #:correlation ${settings[3]} #:noise ${settings[4]})
(file-png-export #:run-mode RUN-NONINTERACTIVE #:image img #:file "$work/gimp.png")
SCM
  in_root env GIMP3_DIRECTORY="$work/profile" timeout 300 gimp-console-3.0 -i -d -f \
    --batch-interpreter=plug-in-script-fu-eval -b "(load \"$work/run.scm\")" --quit \
    >"$tmp/gimp.log" 2>&1 || { tail -n 20 "$tmp/gimp.log"; return 1; }
  [ -z "$(ls -A "$tmp/profile/plug-ins" 2>/dev/null)" ] ||
    { echo "the profile has plug-ins of its own"; return 1; }
  grep -qF "\"\${gimp_plug_in_dir}/${plugin#*/gimp/3.0/}\"" "$tmp/profile/pluginrc" ||
    { echo "GIMP 3 did not register $plugin"; return 1; }
}

# The root's nitidor-cli, built without GIMP 2, gives this machine's CLI's
# pixels (written by plugin_matches_cli).
root_cli_matches() {
  in_root /usr/bin/nitidor-cli sharpen "$work/in.png" "$work/cli13.png" --mat-size "${settings[0]}" \
    --radius "${settings[1]}" --gauss "${settings[2]}" --correlation "${settings[3]}" \
    --noise "${settings[4]}" || return 1
  same_pixels "$tmp/cli.png" "$tmp/cli13.png"
}

root_cli_version_is_the_packages() {
  local want got
  want="nitidor-cli $(in_root dpkg-query -W -f='${Version}' nitidor-cli)"
  got=$(in_root /usr/bin/nitidor-cli --version)
  [ "$got" = "$want" ] || { echo "nitidor-cli --version: '$got', want '$want'"; return 1; }
}

package_test_begin
cp "${debs[@]}" "$tmp/"
if package_install "${debs[@]/#$dir/$work}"; then
  check "nitidor-cli --version prints the package's version" root_cli_version_is_the_packages
  if check "GIMP 3 runs $plugin, and finds nitidor:sharpen, with a fresh profile" gimp3_runs_the_plugin; then
    check "the plug-in's PDB help ends with the package's version" help_ends_with_version gimp3-nitidor
    check "the plug-in's result is nitidor-cli's" plugin_matches_cli "$cli" &&
      check "nitidor-cli of the package gives the same pixels" root_cli_matches
    check "the gegl command's nitidor:sharpen gives nitidor-cli's pixels" \
      gegl_command_matches_cli "$cli" in_root
  fi
fi
package_test_end
