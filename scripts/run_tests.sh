#!/usr/bin/env bash
# Every test: system packages, the installed module with its test extras, the C++ unit tests
# (plain, under AddressSanitizer/UndefinedBehaviorSanitizer, and those of the threaded code under
# ThreadSanitizer), the fuzzers for a bounded time, and pytest. Exits non-zero on the first failure.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${MOVRANE_JOBS:-$(nproc)}
fuzz_seconds=${MOVRANE_FUZZ_SECONDS:-60}
# A fixed seed, so that a run explores the same inputs each time (a slower machine a prefix of
# them) and a failure can be had again; MOVRANE_FUZZ_SEED=0 lets the fuzzer pick one.
fuzz_seed=${MOVRANE_FUZZ_SEED:-1}
python=${PYTHON:-python3}

step() { printf '\n=== %s\n' "$*"; }

step "system packages"
bash scripts/install_system_packages.sh

step "the browser of the page test: Debian's chromium and its driver"
# Only the tests need them, so the main job's set-up does not install them.
if ! command -v chromium >/dev/null || ! command -v chromedriver >/dev/null; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends chromium chromium-driver
fi

step "install the module with its test extras, within the tested versions"
"$python" -m pip install --quiet -c tests/constraints.txt ".[test]"

step "format of the C++ sources"
bash scripts/check_format.sh

step "C++ unit tests"
cmake -S . -B build/tests -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMOVRANE_TESTS=ON -DMOVRANE_PYTHON=OFF -DMOVRANE_BENCHMARKS=ON -DMOVRANE_WERROR=ON
cmake --build build/tests -j "$jobs"
ctest --test-dir build/tests --output-on-failure -j "$jobs"

step "C++ unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DMOVRANE_TESTS=ON -DMOVRANE_PYTHON=OFF -DMOVRANE_SANITIZE=ON -DMOVRANE_WERROR=ON
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

step "tests of the code that worker threads run, under ThreadSanitizer"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMOVRANE_TESTS=ON -DMOVRANE_PYTHON=OFF -DMOVRANE_SANITIZE=thread -DMOVRANE_WERROR=ON
cmake --build build/tsan -j "$jobs" --target movrane_thread_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L threads --no-tests=error

step "fuzzers, ${fuzz_seconds} s each"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DMOVRANE_FUZZ=ON -DMOVRANE_TESTS=OFF -DMOVRANE_PYTHON=OFF
cmake --build build/fuzz -j "$jobs"
for fuzzer in build/fuzz/tests/fuzz/fuzz_*; do
    [ -x "$fuzzer" ] || continue
    name=$(basename "$fuzzer" | sed 's/^fuzz_//')
    corpus=$(mktemp -d)
    cp -r "tests/fuzz/corpus/$name/." "$corpus/" 2>/dev/null || true
    log="build/fuzz/$name.log"
    echo "--- $name"
    status=0
    "$fuzzer" -seed="$fuzz_seed" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="build/fuzz/$name-" "$corpus" >"$log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        # The report from its first line, so that a failed run shows what failed and the input.
        sed -n '/ERROR\|^terminate called\|runtime error/,$p' "$log" | head -n 150 || true
        base64 build/fuzz/"$name"-crash-* build/fuzz/"$name"-leak-* build/fuzz/"$name"-timeout-* 2>/dev/null | head -n 60 || true
        exit "$status"
    fi
    tail -n 12 "$log"
    rm -rf "$corpus"
done

step "pytest"
# From outside the source tree, so that the installed module is the one under test.
(cd /tmp && "$python" -m pytest -q "$root/tests/python")
