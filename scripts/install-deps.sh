#!/usr/bin/env bash
# Installs what spoolsend needs on Debian, only what is missing. Run as root
# (or with sudo available).
#
#   install-deps.sh          everything the test command needs (the default)
#   install-deps.sh --demo   only what building the program and the demo's
#                            test server need, without recommended packages
#
# It prints one line naming what it installs; the package tool's own output
# goes to a log file, shown only when the installation fails.
set -euo pipefail

# Building: the compiler, cmake with make, GnuTLS (found through
# pkg-config, which gives its version); the demo: its test server, and
# openssl for the certificates of its submission server.
demo_packages=(cmake g++ make pkg-config libgnutls28-dev python3 python3-aiosmtpd openssl)
# Testing, on top: GoogleTest, the peers and tools the end-to-end tests run,
# the packaging checks, systemd's unit check, clang for the fuzz targets
# and the format check, and Postfix with Cyrus SASL's sasldb for the
# submission tests, which run a Postfix of their own.
test_packages=(libgtest-dev socat iproute2 tmux groff-base man-db dpkg-dev file lintian
    time systemd clang libclang-rt-14-dev clang-format
    postfix sasl2-bin libsasl2-modules libsasl2-modules-db)

case "${1:-}" in
    --demo) packages=("${demo_packages[@]}"); apt_options=(--no-install-recommends) ;;
    "") packages=("${demo_packages[@]}" "${test_packages[@]}"); apt_options=() ;;
    *) echo "usage: scripts/install-deps.sh [--demo]" >&2; exit 64 ;;
esac

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
log=$(mktemp "${TMPDIR:-/tmp}/spoolsend-install-XXXXXX.log")
echo "Installing with apt-get: ${missing[*]}"
# "No configuration" installs Postfix's programs without a main.cf, so that
# no system-wide Postfix is set up or started (nothing listens on port 25);
# the tests run their own on a free loopback port.
echo "postfix postfix/main_mailer_type select No configuration" |
    "${sudo_cmd[@]}" debconf-set-selections
if ! { "${sudo_cmd[@]}" apt-get update -qq &&
       "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
           "${apt_options[@]}" "${missing[@]}"; } >"$log" 2>&1 </dev/null; then
    echo "The installation failed; apt-get said:" >&2
    cat "$log" >&2
    echo "(kept in $log)" >&2
    exit 1
fi
rm -f "$log"
