#!/usr/bin/env bash
# Makes the Debian package zelvarprog_<version>_<arch>.deb from a Release build
# in build-package/ (the programs only: no tests, no benchmarks) and prints its
# path. Needs what scripts/install-deps.sh installs.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-2}
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DZP_BUILD_TESTS=OFF -DZP_BUILD_BENCH=OFF
cmake --build build-package -j "$jobs"
(cd build-package && cpack -G DEB)
ls -1 build-package/zelvarprog_*.deb
