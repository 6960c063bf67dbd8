#!/usr/bin/env bash
# The main job on a bundled example: installs what building and the test
# server need when something is missing (one line says what), builds
# spoolsend, starts a test SMTP server (Debian's aiosmtpd, storing into a
# Maildir) on a free loopback port, runs build/spoolsend in a copy of
# examples/plain (or the example named as the argument, e.g. ka9q), shows
# what the server received and what is left in the spool, and stops the
# server. Exits with spoolsend's status. For examples/submission the server
# is a submission server as a provider runs one (STARTTLS with a
# certificate from a CA made for the demo, then AUTH), and the run trusts
# that CA and logs in with a password file made for it.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)
example=${1:-plain}
if [ ! -d "examples/$example" ]; then
    echo "usage: scripts/demo.sh [plain|ka9q|submission]" >&2
    exit 2
fi

scripts/install-deps.sh --demo
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target spoolsend >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/spoolsend-demo-XXXXXX")
server_pid=""
stop_server() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
        server_pid=""
    fi
}
cleanup() {
    stop_server
    if [ "${SPOOLSEND_DEMO_KEEP:-0}" = 1 ]; then
        echo "The tree, the Maildir and the server log are kept in $work"
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT

server_args=("$work/Maildir")
demo_user=jo@example.org
demo_password="demo password $RANDOM$RANDOM"
if [ "$example" = submission ]; then
    server_args+=(--submission "$work/ca" "$demo_user" "$demo_password")
fi
/usr/bin/python3 scripts/demo_server.py "${server_args[@]}" >"$work/server.log" 2>&1 &
server_pid=$!
port=""
for _ in $(seq 100); do   # at most ten seconds
    port=$(head -n 1 "$work/server.log" | grep -E '^[0-9]+$' || true)
    [ -n "$port" ] && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$port" ]; then
    echo "The test server did not start:" >&2
    cat "$work/server.log" >&2
    exit 1
fi

cp -r "examples/$example" "$work/tree"
# Copied just now, the spool files would be taken for files a mail program
# is still writing (changed less than two seconds ago) and left for later.
find "$work/tree" -type f -exec touch -d '1 hour ago' {} +
cd "$work/tree"
# The first line with a key counts: this one sends to the test server.
{
    printf '$link=tcp:127.0.0.1:%s\r\n' "$port"
    if [ "$example" = submission ]; then
        # The demo's CA instead of the system's trust store (the
        # certificate names 127.0.0.1), and the example's password file,
        # private as it must be.
        printf '$tls_ca=%s\r\n' "$work/ca/ca.pem"
        (umask 077 && printf '%s\n' "$demo_password" >password)
    fi
    cat wattcp.cfg
} >wattcp.cfg.demo
mv wattcp.cfg.demo wattcp.cfg

echo "== spoolsend in a copy of examples/$example (test server on 127.0.0.1:$port)"
status=0
"$source_dir/build/spoolsend" </dev/null || status=$?
echo
echo "== spoolsend ended with exit status $status"
stop_server

echo
echo "== What the server received"
tail -n +2 "$work/server.log"
for message in $(ls "$work/Maildir/new" 2>/dev/null | sort); do
    echo
    echo "--- $message"
    cat "$work/Maildir/new/$message"
done

echo
if [ -d spool ]; then
    echo "== Left in spool/"
    ls -l spool
else
    echo "== Left in mqueue/"
    ls -l mqueue
fi
exit "$status"
