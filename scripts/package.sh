#!/usr/bin/env bash
# Builds the Debian packages raidmonctl, raidmon and raidsim with Debian's own tools
# (dpkg-buildpackage and debhelper, from debian/), checks them with lintian (no error, no
# warning allowed) and prints the paths of the .deb files, linked in build/package/.
#
# The build works on a copy of the sources in build/package/source, so that
# dpkg-buildpackage's files (obj-*, debian/tmp, the packages it writes beside the source
# folder) stay inside build/.  ccache is used when it is installed.
# Environment: RAIDMON_LINTIAN=0 skips the lintian check; DEB_BUILD_OPTIONS as dpkg knows it
# (parallel=N is set to the number of processors unless given).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh package

out=$PWD/build/package
source_copy=$out/source
mkdir -p "$out"
rm -rf "$source_copy"
mkdir -p "$source_copy"
# Every file git knows (committed or not), without the build folders.
git ls-files -z --cached --others --exclude-standard |
    tar --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -xf - -C "$source_copy"
[ -f "$source_copy/debian/control" ] || { echo "package.sh: debian/ was not copied" >&2; exit 1; }

if [[ "${DEB_BUILD_OPTIONS:-}" != *parallel=* ]]; then
    export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$(nproc)"
fi
if command -v ccache >/dev/null; then
    export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
fi

rm -f "$out"/*.deb "$out"/*.ddeb "$out"/*.changes "$out"/*.buildinfo
(cd "$source_copy" && dpkg-buildpackage -b -us -uc) >"$out/build.log" 2>&1 || {
    tail -n 60 "$out/build.log" >&2
    echo "package.sh: dpkg-buildpackage failed; the whole log is $out/build.log" >&2
    exit 1
}
# dpkg-buildpackage writes the packages beside the source folder, that is into $out.
changes=$(ls "$out"/raidmon_*_amd64.changes)

if [ "${RAIDMON_LINTIAN:-1}" != 0 ]; then
    if ! lintian --fail-on error,warning "$changes" >"$out/lintian.log" 2>&1; then
        cat "$out/lintian.log" >&2
        echo "package.sh: lintian found errors or warnings" >&2
        exit 1
    fi
fi
ls "$out"/raidmonctl_*_amd64.deb "$out"/raidmon_*_amd64.deb "$out"/raidsim_*_amd64.deb
