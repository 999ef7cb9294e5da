#!/usr/bin/env bash
# Makes the Debian package zelvarprog_<version>_<arch>.deb from a Release build
# in build-package/ (the programs only: no tests, no benchmarks) and prints its
# path. Needs what scripts/install-deps.sh installs.
#
# The build is reproducible: the dates inside (manual pages, metadata, the
# programs' build date) are SOURCE_DATE_EPOCH when it is set, else the time of
# the last commit.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git rev-parse --git-dir > /dev/null 2>&1; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
  export SOURCE_DATE_EPOCH
fi

jobs=${JOBS:-2}
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DZP_BUILD_TESTS=OFF -DZP_BUILD_BENCH=OFF
cmake --build build-package -j "$jobs"
rm -f build-package/zelvarprog_*.deb
(cd build-package && cpack -G DEB)
ls -1 build-package/zelvarprog_*.deb
