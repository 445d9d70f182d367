#!/bin/sh
# Builds the optimised program and the bench tools, writes the data sets
# (once; later runs reuse them) and prints the figures. Never fails on a time.
#   BENCH_RUNS          timed runs per data set (default 5)
#   BENCH_SLOW_SECONDS  warm-up time above which a data set gets 3 runs (default 20)
set -eu
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

cmake -S . -B build/bench-release -DCMAKE_BUILD_TYPE=Release -DGAUGE2XML_TESTS=OFF >/dev/null
cmake --build build/bench-release -j "$jobs"
cmake -S bench -B build/bench/tools -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/bench/tools -j "$jobs"

build/bench/tools/generate build/bench
build/bench/tools/driver build/bench-release/gauge2xml build/bench/tools/io_floor \
  build/bench "${BENCH_RUNS:-5}"
