#!/usr/bin/env bash
# Checks that every C++ file of the subsystems, the tests and the benchmarks is formatted as
# .clang-format says. Lists the files that are not and exits non-zero; changes nothing.
# With --fix, formats them in place instead.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
clang_format=${CLANG_FORMAT:-clang-format}

fix=0
if [ "${1:-}" = "--fix" ]; then
    fix=1
elif [ $# -gt 0 ]; then
    echo "usage: $0 [--fix]" >&2
    exit 2
fi

if ! command -v "$clang_format" >/dev/null; then
    echo "check_format: $clang_format not found (Debian package clang-format)" >&2
    exit 2
fi

folders=(numerics expr geo tas instrument paths bindings tests benchmarks)
mapfile -t files < <(git ls-files -- "${folders[@]/%//*.h}" "${folders[@]/%//*.cpp}")
if [ ${#files[@]} -eq 0 ]; then
    echo "check_format: no C++ files found" >&2
    exit 2
fi

if [ "$fix" -eq 1 ]; then
    "$clang_format" -i --style=file "${files[@]}"
    echo "check_format: formatted ${#files[@]} files"
    exit 0
fi

bad=()
for f in "${files[@]}"; do
    "$clang_format" --style=file --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
    printf 'not formatted: %s\n' "${bad[@]}"
    echo "check_format: ${#bad[@]} of ${#files[@]} files differ from .clang-format (scripts/check_format.sh --fix formats them)"
    exit 1
fi
echo "check_format: ${#files[@]} files formatted"
