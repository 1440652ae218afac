#!/usr/bin/env bash
# Installs the Debian packages raidmon needs that this machine lacks (only those).
# Usage: scripts/deps.sh [build|test|demo|package|system-test]
set -euo pipefail

build=(g++ cmake ninja-build pkg-config libssl-dev nlohmann-json3-dev qt6-base-dev)
build+=(qt6-svg-dev fonts-noto-cjk) # desktop program: SVG icons, Traditional Chinese glyphs
build+=(libsystemd-dev) # service: readiness and watchdog notifications
build+=(dpkg-dev file) # the packages: dpkg-shlibdeps for their Depends, dpkg-deb
build+=(libcpp-httplib-dev) # raidmonctl monitor --metrics: the HTTP server
build+=(zlib1g-dev) # raidmonctl monitor --metrics: a gzipped page at zlib's fastest level
build+=(libcli11-dev) # raidmonctl: the command-line parser
build+=(qt6-translations-l10n) # desktop program: Qt's own Traditional Chinese texts (OK, Cancel)
test=(libgtest-dev libgmock-dev libbenchmark-dev
      iproute2 util-linux python3
      xvfb xauth
      smbclient
      rsyslog
      snmpd
      exim4-daemon-heavy sasl2-bin libsasl2-modules openssl)
test+=(systemd) # systemd-analyze verify / security on the service unit
test+=(clang-format) # scripts/check_format.sh: the layout of the C++ files
test+=(clang libclang-rt-14-dev) # scripts/fuzz.sh: the libFuzzer targets
test+=(prometheus curl) # the metrics endpoint scraped by a real Prometheus, promtool
test+=(prometheus-alertmanager) # raidmonctl's alerts pushed to a real Alertmanager
test+=(openbox) # the desktop screenshots: a window manager draws the window frames
test+=(logrotate) # cli.DebianPackage: the package's rotation rule checked with logrotate -d
package=(debhelper) # scripts/package.sh: dpkg-buildpackage with debian/rules
package+=(lintian)  # scripts/package.sh: the packages checked against Debian's policy
system=(debootstrap systemd-container) # scripts/system-test.sh: a booted Debian 12 container
system+=(logrotate) # scripts/system-test.sh: the package's rotation rule checked with logrotate -d

case "${1:-build}" in
    build|demo) wanted=("${build[@]}") ;;
    test) wanted=("${build[@]}" "${test[@]}") ;;
    package) wanted=("${build[@]}" "${package[@]}") ;;
    system-test) wanted=("${build[@]}" "${package[@]}" "${system[@]}") ;;
    *) echo "usage: $0 [build|test|demo|package|system-test]" >&2; exit 2 ;;
esac

missing=()
for pkg in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$pkg")
    fi
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
fi
