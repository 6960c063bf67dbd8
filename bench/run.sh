#!/usr/bin/env bash
# The benchmark: spoolsend against Postfix's smtp-source, msmtp and a Python
# smtplib loop, all against one smtp-sink on loopback. Installs what it needs
# from Debian, builds build/spoolsend, prints the table and writes it to
# bench/RESULTS.md. Options go to bench/bench.py (--quick, --only, --runs,
# --baseline OTHER-BUILD/spoolsend to compare with).
set -euo pipefail
cd "$(dirname "$0")/.."

sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"

# postfix only for its smtp-sink and smtp-source test programs: no mail
# system is configured and no postfix daemon is left running.
packages=(postfix msmtp python3 openssl valgrind time cmake g++ make)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "postfix postfix/main_mailer_type select No configuration" | $sudo_cmd debconf-set-selections
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
    if [[ " ${missing[*]} " == *" postfix "* ]]; then
        # The package may have started its daemon: stop it and keep it off.
        if [ -d /run/systemd/system ]; then
            $sudo_cmd systemctl disable --now postfix >/dev/null 2>&1 || true
        fi
        if $sudo_cmd postfix status >/dev/null 2>&1; then
            $sudo_cmd postfix stop >/dev/null 2>&1 || true
        fi
    fi
fi
for tool in smtp-sink smtp-source; do
    command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "bench: $tool missing" >&2; exit 1; }
done
export PATH="$PATH:/usr/sbin"

# The program as a user builds it (RelWithDebInfo), brought up to date, and
# the TLS case's STARTTLS front (bench/starttls_front.cpp).
if [ ! -f build/CMakeCache.txt ]; then
    tests=OFF
    [ -f /usr/include/gtest/gtest.h ] && tests=ON
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPOOLSEND_SANITIZE=OFF -DSPOOLSEND_TESTS=$tests >/dev/null
fi
if grep -q -E '^(CMAKE_BUILD_TYPE:STRING=Debug|SPOOLSEND_SANITIZE:BOOL=ON)' build/CMakeCache.txt; then
    echo "bench: build/ is a Debug or sanitizer build; the figures will not be representative" >&2
fi
cmake --build build --target spoolsend starttls_front -j "$(( $(nproc) < 8 ? $(nproc) : 8 ))" >/dev/null

exec /usr/bin/python3 bench/bench.py --spoolsend build/spoolsend --results bench/RESULTS.md "$@"
