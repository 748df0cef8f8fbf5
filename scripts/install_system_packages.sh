#!/usr/bin/env bash
# Debian packages the build and the tests need; run as root on a fresh machine.
set -euo pipefail

packages=(
    build-essential cmake ninja-build
    swig            # 4.1.0 on Debian 12: the generated surface depends on this release
    libboost-dev libcgal-dev libgmp-dev libmpfr-dev
    python3-dev
    libgtest-dev
    clang libclang-rt-14-dev   # libFuzzer and the sanitizer runtimes
    clang-format               # scripts/check_format.sh
)

missing=()
for pkg in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done

if [ ${#missing[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
