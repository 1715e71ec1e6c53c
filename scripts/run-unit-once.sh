#!/usr/bin/env bash
# Runs every GoogleTest binary of the `unit` tier whole, as one process, in its own order and
# shuffled with each seed of a fixed list. ctest gives every case a process of its own, so
# what a case leaves behind (a cached profile, an environment variable, a loaded library, a
# table in the engine) never reaches another one there; here it does, and the run fails.
#
#   scripts/run-unit-once.sh [BUILD] [-j JOBS]
#
# The binaries, their working directories and environments are what ctest registered for the
# `unit` label. UNIT_ONCE_SEEDS overrides the runs ("plain" is the binary's own order);
# UNIT_ONCE_TIMEOUT bounds one run in seconds. Logs land in BUILD/Testing/unit-once/.
set -euo pipefail
build=build
jobs=$(nproc)
while [ $# -gt 0 ]; do
    case "$1" in
        -j) jobs=$2; shift 2 ;;
        -j*) jobs=${1#-j}; shift ;;
        *) build=$1; shift ;;
    esac
done
build=$(realpath "$build")
seeds=${UNIT_ONCE_SEEDS:-plain 1 2 3}
limit=${UNIT_ONCE_TIMEOUT:-300}
logs=$build/Testing/unit-once
python=${PYTHON3:-/usr/bin/python3}

# Cases that cannot share a process with the others, as "binary:gtest-filter-pattern  reason".
# None at present: a case that needs a process state of its own makes it in a child.
exclusions=()

rm -rf "$logs"
mkdir -p "$logs"

# One line per binary: its path, working directory and environment (NAME=value, ';'-separated),
# tab-separated, from ctest's own description of the tier.
(cd "$build" && ctest -N -L unit --show-only=json-v1) >"$logs/tests.json"
"$python" - "$logs/tests.json" >"$logs/binaries.tsv" <<'EOF'
import json, sys
seen = {}
for test in json.load(open(sys.argv[1]))["tests"]:
    command = test.get("command") or []
    if not any(a.startswith("--gtest_filter=") for a in command):
        continue  # not a GoogleTest case (the stand-in engine's JUnit classes)
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    key = command[0]
    if key not in seen:
        seen[key] = (props.get("WORKING_DIRECTORY", "."), ";".join(props.get("ENVIRONMENT", [])))
for binary, (directory, environment) in seen.items():
    print(f"{binary}\t{directory}\t{environment}")
EOF
if [ ! -s "$logs/binaries.tsv" ]; then
    echo "run-unit-once: ctest lists no unit binary in $build" >&2
    exit 1
fi

# The filter that leaves out the exclusions of a binary, if it has any.
filter_for() {
    local name=$1 patterns=() entry
    for entry in ${exclusions[@]+"${exclusions[@]}"}; do
        entry=${entry%%  *}
        [ "${entry%%:*}" = "$name" ] && patterns+=("${entry#*:}")
    done
    if [ ${#patterns[@]} -gt 0 ]; then
        local IFS=:
        echo "--gtest_filter=-${patterns[*]}"
    fi
}

# One run: BINARY DIRECTORY ENVIRONMENT FILTER SEED; its log is LOGS/NAME.SEED.log and its
# exit status LOGS/NAME.SEED.log.rc.
run_one() {
    local binary=$1 directory=$2 environment=$3 filter=$4 seed=$5
    local args=(--gtest_also_run_disabled_tests) variables=()
    [ "$seed" != plain ] && args+=(--gtest_shuffle "--gtest_random_seed=$seed")
    [ -n "$filter" ] && args+=("$filter")
    [ -n "$environment" ] && IFS=';' read -r -a variables <<<"$environment"
    local log status=0
    log=$logs/$(basename "$binary").$seed.log
    (cd "$directory" && exec env ${variables[@]+"${variables[@]}"} timeout "$limit" "$binary" "${args[@]}") \
        >"$log" 2>&1 || status=$?
    echo "$status" >"$log.rc"
}
export -f run_one
export logs limit

start=$(date +%s)
while IFS=$'\t' read -r binary directory environment; do
    filter=$(filter_for "$(basename "$binary")")
    for seed in $seeds; do
        printf '%s\0%s\0%s\0%s\0%s\0' "$binary" "$directory" "$environment" "$filter" "$seed"
    done
done <"$logs/binaries.tsv" | xargs -0 -n 5 -P "$jobs" bash -c 'run_one "$@"' run_one
elapsed=$(($(date +%s) - start))

failed=0
runs=0
for rc in "$logs"/*.rc; do
    runs=$((runs + 1))
    status=$(cat "$rc")
    [ "$status" = 0 ] && continue
    failed=$((failed + 1))
    log=${rc%.rc}
    run=$(basename "$log" .log)
    order=${run##*.}
    [ "$order" = plain ] && order="its own order" || order="shuffled with seed $order"
    echo "FAILED: ${run%.*} as one process, $order (exit status $status; $log)"
    if grep -q 'listed below:$' "$log"; then
        sed -n '/listed below:$/,$p' "$log" | sed 1d | grep '^\[  FAILED  \]' | sed 's/^\[  FAILED  \]/   /'
    elif [ "$status" = 124 ]; then
        echo "    timed out after ${limit}s in: $(grep '^\[ RUN      \]' "$log" | tail -1 | cut -c14-)"
    else
        tail -n 20 "$log" | sed 's/^/    /'
    fi
done
binaries=$(wc -l <"$logs/binaries.tsv")
echo "run-unit-once: $binaries unit binaries, runs: $seeds; $((runs - failed)) of $runs passed in ${elapsed}s"
[ "$failed" = 0 ]
