#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while.
#   scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 60)
# Crashes are written to build-fuzz/crashes/; a corpus grows in build-fuzz/corpus/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZP_FUZZ=ON -DZP_SANITIZE=ON -DZP_BUILD_TESTS=OFF -DZP_BUILD_BENCH=OFF -DZP_WERROR=OFF
cmake --build build-fuzz -j "${JOBS:-2}" --target fuzz_receiver fuzz_text_inputs
mkdir -p build-fuzz/crashes
for target in fuzz_receiver fuzz_text_inputs; do
  mkdir -p "build-fuzz/corpus/$target"
  "build-fuzz/bin/$target" -max_total_time="$seconds" -max_len=4096 \
    -artifact_prefix=build-fuzz/crashes/ "build-fuzz/corpus/$target"
done
