#!/usr/bin/env bash
# Builds the Debian package (moriv_VERSION_ARCH.deb) into build-package/ from the build in build/
# (scripts/build.sh makes it; a missing one is built here first), then checks what it holds with
# Debian's own tools and runs the unpacked program's --version and --help. --no-check skips the checks.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MORIV_BUILD_DIR:-$root/build}
out=${MORIV_PACKAGE_DIR:-$root/build-package}
check=1
[[ ${1:-} == --no-check ]] && check=0

# A fresh tree gets the usual build first (the npm packages, the page and the program).
if [[ ! -f $build/CMakeCache.txt ]]; then
  [[ $build == "$root/build" ]] || { echo "no build in $build" >&2; exit 1; }
  "$root/scripts/build.sh"
fi
# Only what the package holds is brought up to date: the program and its generated files.
ninja -C "$build" ${MORIV_BUILD_JOBS:+-j "$MORIV_BUILD_JOBS"} moriv moriv_install_files

rm -rf "$out"
mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$out" --config CPackConfig.cmake >/dev/null)
rm -rf "$out/_CPack_Packages"
deb=$(ls "$out"/moriv_*.deb)
echo "built $deb"

[[ $check == 1 ]] || exit 0
# The files as they land on the system, for the desktop and AppStream checks.
tree=$(mktemp -d -t moriv-package.XXXXXX)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"
for size in 48x48 128x128 256x256 scalable; do
  compgen -G "$tree/usr/share/icons/hicolor/$size/apps/com.moriv.ide.*" >/dev/null ||
    { echo "the package has no $size icon (is rsvg-convert installed?)" >&2; exit 1; }
done
desktop-file-validate "$tree"/usr/share/applications/*.desktop
appstreamcli validate --no-net "$tree"/usr/share/metainfo/*.metainfo.xml
appstreamcli validate-tree --no-net "$tree" >/dev/null ||
  appstreamcli validate-tree --no-net "$tree"
lintian --fail-on error,warning "$deb"
# The unpacked program answers from its own root, with a home of its own that it leaves empty.
home=$tree/home
mkdir "$home"
version=$(dpkg-deb -f "$deb" Version)
got=$(env HOME="$home" XDG_CONFIG_HOME= XDG_DATA_HOME= XDG_CACHE_HOME= XDG_STATE_HOME= DISPLAY= WAYLAND_DISPLAY= \
  "$tree/usr/bin/moriv" --version)
[[ $got == "moriv $version" ]] || { echo "moriv --version said '$got', the package is $version" >&2; exit 1; }
help=$(env HOME="$home" "$tree/usr/bin/moriv" --help)
[[ $help == "Usage: moriv "* ]] || { echo "moriv --help printed no usage: $help" >&2; exit 1; }
[[ -z $(ls -A "$home") ]] || { echo "moriv --version/--help wrote into the home: $(ls -A "$home")" >&2; exit 1; }
echo "package checks passed"
