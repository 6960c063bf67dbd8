#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs them.
#   fuzz/run.sh [TARGET|all] [SECONDS] [WORKERS]
#   fuzz/run.sh --fixed [TARGET|all] [SECONDS]
# SECONDS per target (default 1800, the long run); WORKERS > 1 runs a target
# in libFuzzer's fork mode on that many processes. With "all", targets run
# side by side, at most half the cores at once. The seed corpus of a target
# is fuzz/corpus/TARGET; what the run adds goes to build-fuzz/corpus/TARGET,
# a finding to build-fuzz/findings/TARGET. Prints the executions of each
# target and exits non-zero when any target found something.
#
# --fixed is the short run of the test command: it repeats exactly. Each
# target starts from its seed corpus alone, with a fixed seed and a fixed
# number of runs (about 20 seconds each here); SECONDS (default 120) only
# bounds a machine far slower than that. Mutations do not take values from
# compared operands (those include heap addresses, which differ from run to
# run), and the address space is laid out the same each time where setarch
# can do that.
set -euo pipefail
cd "$(dirname "$0")/.."

fixed=0
if [ "${1:-}" = --fixed ]; then fixed=1; shift; fi
target=${1:-all}
seconds=${2:-$([ "$fixed" = 1 ] && echo 120 || echo 1800)}
workers=${3:-1}
[ "$fixed" = 1 ] && workers=1
build=$PWD/build-fuzz
root=$PWD

# The targets, their input limits and the runs of the fixed run, from the
# one list that fuzz/CMakeLists.txt builds them from.
targets=()
declare -A max_len fixed_runs
while read -r name limit runs; do
    case "$name" in ''|'#'*) continue ;; esac
    targets+=("$name")
    max_len[$name]=$limit
    fixed_runs[$name]=$runs
done <fuzz/targets.txt

if [ "$target" != all ]; then
    if [ -z "${max_len[$target]:-}" ]; then
        echo "fuzz/run.sh: no target $target in fuzz/targets.txt (${targets[*]})" >&2
        exit 2
    fi
    targets=("$target")
fi


# The project's warnings always; in the fixed run of the test command they
# stop the build, as they do in its other builds.
cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSPOOLSEND_WERROR="$([ "$fixed" = 1 ] && echo ON || echo OFF)" >/dev/null
cmake --build "$build" -j "$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))" \
    --target "${targets[@]/#/fuzz_}" >/dev/null

# Targets change into a temporary directory of their own, so every path
# handed to libFuzzer is absolute.

# No address-space randomisation where the system allows turning it off.
# With it the targets take other branches from the first seed on (the
# deliver target: 2448 against 2450 edges after its seeds), so a fixed run
# that cannot turn it off does not repeat; the summary says so.
no_aslr=()
if setarch "$(uname -m)" -R true 2>/dev/null; then no_aslr=(setarch "$(uname -m)" -R); fi

run_one() {
    local name=$1 log=$build/logs/$1.log
    mkdir -p "$build/corpus/$name" "$build/findings/$name" "$build/logs"
    local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048
                   -max_len="${max_len[$name]}" -print_final_stats=1
                   -artifact_prefix="$build/findings/$name/")
    [ -f "fuzz/dictionaries/$name.dict" ] && options+=(-dict="$root/fuzz/dictionaries/$name.dict")
    [ "$workers" -gt 1 ] && options+=(-fork="$workers" -ignore_crashes=0)
    local command=("$build/fuzz_$name") corpus=("$build/corpus/$name" "$root/fuzz/corpus/$name")
    if [ "$fixed" = 1 ]; then
        # The seeds named one by one in the order of their names, so the
        # run starts the same on any file system; what it adds stays in
        # memory. Nothing that depends on the clock: no corpus reloads, no
        # second run of an input whose allocations did not balance.
        local seeds
        seeds=$(find "$root/fuzz/corpus/$name" -type f | LC_ALL=C sort | paste -sd, -)
        options+=(-seed=1 -runs="${fixed_runs[$name]}" -use_cmp=0 -reload=0 -detect_leaks=0
                  -seed_inputs="$seeds")
        command=("${no_aslr[@]}" "${command[@]}")
        corpus=()
    fi
    if "${command[@]}" "${options[@]}" "${corpus[@]}" >"$log" 2>&1; then
        echo "ok" >"$log.status"
        if [ "$fixed" = 1 ] && [ "$(executions "$log")" -lt "${fixed_runs[$name]}" ]; then
            echo "ok, stopped at ${seconds}s" >"$log.status"
        fi
    else
        echo "FINDING" >"$log.status"
    fi
}

# Executions: the final stats line in the normal mode, the last progress line
# in fork mode.
executions() {
    local log=$1 runs
    runs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' | tail -1 || true)
    if [ -z "$runs" ]; then
        runs=$(grep -oE '^#[0-9]+' "$log" | tr -d '#' | tail -1 || true)
    fi
    echo "${runs:-0}"
}

parallel=$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))
[ "$workers" -gt 1 ] && parallel=$(( parallel / workers > 0 ? parallel / workers : 1 ))
pids=()
for name in "${targets[@]}"; do
    run_one "$name" &
    pids+=($!)
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do sleep 1; done
done
for pid in "${pids[@]}"; do wait "$pid"; done

failed=0
if [ "$fixed" = 1 ] && [ "${#no_aslr[@]}" = 0 ]; then
    echo "fuzz/run.sh: setarch -R is not allowed here; the fixed run will not repeat exactly" >&2
fi
printf '%-12s %14s  %s\n' target executions result
for name in "${targets[@]}"; do
    log=$build/logs/$name.log
    status=$(cat "$log.status")
    printf '%-12s %14s  %s\n' "$name" "$(executions "$log")" "$status"
    if [ "$status" = FINDING ]; then
        failed=1
        grep -E 'FINDING|ERROR: |runtime error|SUMMARY|Test unit written' "$log" | head -20 || true
    fi
done
exit $failed
