#!/usr/bin/env bash
# Starts N simulated ZPQ-4810 units in one folder, for demos of `zpq4810 update --all` and `station`.
# Usage: scripts/sims.sh N FOLDER [zpq4810-sim options...]
# Each unit listens on FOLDER/unitK.sock and writes its memory to FOLDER/unitK.bin when stopped. The script
# prints the ZPQ4810_SIM line to use and stays in the foreground; Ctrl-C stops every unit.
set -euo pipefail
if [ $# -lt 2 ] || ! [[ $1 =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 N FOLDER [zpq4810-sim options...]" >&2
    exit 64
fi
count=$1
folder=$2
shift 2
sim=$(dirname "$0")/../build/default/sim/zpq4810-sim
[ -x "$sim" ] || { echo "$sim is not built: run scripts/run.sh or cmake --build --preset default" >&2; exit 1; }
mkdir -p "$folder"

pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null' EXIT INT TERM
paths=""
for k in $(seq "$count"); do
    socket="$folder/unit$k.sock"
    "$sim" --socket "$socket" --dump "$folder/unit$k.bin" "$@" 2>>"$folder/unit$k.log" &
    pids+=($!)
    paths="${paths:+$paths:}$socket"
done
for k in $(seq "$count"); do
    for _ in $(seq 300); do [ -S "$folder/unit$k.sock" ] && break; sleep 0.01; done
done
echo "export ZPQ4810_SIM=$paths"
wait
