#!/usr/bin/env bash
# Installs what building and testing spoolsend needs on Debian, only when
# something is missing. Run as root (or with sudo available).
set -euo pipefail

packages=(cmake g++ make libgtest-dev libgnutls28-dev python3 python3-aiosmtpd socat openssl iproute2 tmux groff-base man-db dpkg-dev file lintian time systemd clang libclang-rt-14-dev clang-format)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi
