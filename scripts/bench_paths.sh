#!/usr/bin/env bash
# Path-planner comparison on the configuration-space images of the example instruments:
# our query (FindPath + GetPathVertices on the mesh built once) against OMPL's RRT-Connect,
# PRM* and BIT*, a grid shortest path shortened by line of sight (the length reference) and a
# medial-axis roadmap. Installs what it needs on demand (as root: Debian's libompl-dev; pip:
# scikit-image, networkx), builds the module and the OMPL program under build/bench_paths,
# runs everything and prints the table, also written to build/bench_paths/table.md.
#
# Environment: MOVRANE_BENCH_STEPS (degrees per pixel, default "0.5 0.25"),
# MOVRANE_BENCH_WALL_DIST (the lower minimum wall distance of the second run of ours, degrees,
# default 1), MOVRANE_BENCH_TIME_LIMIT (seconds per OMPL query, default 1), MOVRANE_JOBS.
# Not part of the test command.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${MOVRANE_JOBS:-4}
steps=${MOVRANE_BENCH_STEPS:-"0.5 0.25"}
wall_dist=${MOVRANE_BENCH_WALL_DIST:-1}
time_limit=${MOVRANE_BENCH_TIME_LIMIT:-1}
python=${PYTHON:-python3}
out=build/bench_paths
bench=benchmarks/path_compare

step() { printf '\n=== %s\n' "$*"; }

step "packages"
bash scripts/install_system_packages.sh
if ! dpkg-query -W -f='${Status}' libompl-dev 2>/dev/null | grep -q "install ok installed"; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -q --no-install-recommends libompl-dev ||
        { apt-get update -q && apt-get install -y -q --no-install-recommends libompl-dev; }
fi
"$python" -c "import numpy, scipy, skimage, networkx" 2>/dev/null ||
    "$python" -m pip install --quiet numpy scikit-image networkx

step "build: the module and the OMPL program"
cmake -S . -B "$out/module" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMOVRANE_PYTHON=ON \
    -DMOVRANE_TESTS=OFF >/dev/null
cmake --build "$out/module" -j "$jobs"
cmake -S "$bench/ompl" -B "$out/ompl" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$out/ompl" -j "$jobs"
export PYTHONPATH="$root/$out/module/bindings:$root/$bench${PYTHONPATH:+:$PYTHONPATH}"

step "self-check of the measuring tools"
"$python" "$bench/selfcheck.py" "$out/ompl/ompl_compare"

step "images and the fixed pairs"
data="$out/data"
read -r -a step_list <<<"$steps"
"$python" "$bench/images.py" "$data" --steps "${step_list[@]}"
names=()
for example in instrument crowded_hall; do
    for s in "${step_list[@]}"; do
        names+=("${example}_$("$python" -c "print(f'{float($s):g}')")deg")
    done
done
"$python" "$bench/pairs.py" "$data" "${names[@]}"

for name in "${names[@]}"; do
    step "$name"
    run="$out/run/$name"
    mkdir -p "$run"
    "$out/ompl/ompl_compare" "$data/$name.pgm" "$data/$name.pairs" "$run" --time-limit "$time_limit"
    "$python" "$bench/baselines.py" "$data" "$name" "$run"
    "$python" "$bench/ours.py" "$data" "$name" "$run"
    "$python" "$bench/ours.py" "$data" "$name" "$run" --method ours_penalise --strategy 1
    "$python" "$bench/ours.py" "$data" "$name" "$run" --method ours_walls \
        --set "MinDistToWalls=${wall_dist}deg"
    "$python" "$bench/ours.py" "$data" "$name" "$run" --method ours_plain --set ShortenPath=false
    # as the main job runs by default: the widest way, distances and lengths in degrees
    "$python" "$bench/ours.py" "$data" "$name" "$run" --method ours_widest --strategy 1 \
        --set WidestPath=true --set UseMotorSpeeds=false
done

step "table"
"$python" "$bench/metrics.py" "$data" "$out/run" "${names[@]}" | tee "$out/table.md"
