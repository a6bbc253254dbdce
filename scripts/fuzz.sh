#!/usr/bin/env bash
# Builds the libFuzzer harnesses (the fuzz preset) and runs each in turn, one process at a time, over a copy
# of its seed corpus, so a run never grows the committed corpus. Usage: scripts/fuzz.sh [seconds per harness]
# Fails on any crash, leak, time-out, memory blow-up or failed check; each harness's log and whatever input
# it found are kept in build/fuzz/runs/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: scripts/fuzz.sh [seconds per harness, default 60]" >&2
    exit 64
fi

scripts/install-deps.sh fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

targets=(extract command image_reader image_builder private_profile sim_stream console_args)
top=$PWD
runs=$top/build/fuzz/runs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ASan's default quarantine alone can pass the memory limit below.
export ASAN_OPTIONS=quarantine_size_mb=64:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1
# The harnesses' own folders go to a memory file system where there is one: file writes then cost little.
harness_tmp=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && harness_tmp=/dev/shm

failed=()
for target in "${targets[@]}"; do
    corpus=$work/corpus/$target
    out=$runs/$target
    rm -rf "$out"
    mkdir -p "$corpus" "$out"
    cp -r "fuzz/corpus/$target/." "$corpus/"
    echo "fuzz: $target, ${seconds} s" >&2
    # Absolute paths: some harnesses work inside a folder of their own.
    if TMPDIR=$harness_tmp "$top/build/fuzz/fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout=25 \
        -rss_limit_mb=512 -malloc_limit_mb=256 -print_final_stats=1 -artifact_prefix="$out/" "$corpus" \
        >"$out/log" 2>&1; then
        grep -h '^Done ' "$out/log" | sed "s/^/fuzz: $target: /" >&2 || true
    else
        failed+=("$target")
        tail -n 60 "$out/log" >&2
        for found in "$out"/crash-* "$out"/leak-* "$out"/timeout-* "$out"/oom-*; do
            if [ -e "$found" ]; then
                echo "fuzz: $target found $found; again: build/fuzz/fuzz/${target}_fuzzer $found" >&2
            fi
        done
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: findings in ${failed[*]} (logs in build/fuzz/runs/)" >&2
    exit 1
fi
echo "fuzz: every harness ran ${seconds} s without a finding" >&2
