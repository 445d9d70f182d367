#!/bin/sh
# Runs every fuzz harness for SECONDS over its seed corpus.
#   tests/fuzz/run.sh SECONDS [BUILD_DIR] [HARNESS...]
# BUILD_DIR (default build/fuzz) holds the built harnesses. New inputs go to
# BUILD_DIR/corpus/<harness>, never into the seed folders; a finding is saved
# as BUILD_DIR/findings/<harness>-<kind>-<hash> and fails the run.
set -u
here=$(cd "$(dirname "$0")" && pwd)
seconds=${1:?usage: run.sh SECONDS [BUILD_DIR] [HARNESS...]}
build=${2:-build/fuzz}
[ $# -ge 2 ] && shift 2 || shift $#
harnesses=${*:-fuzz_header fuzz_tables fuzz_conversions fuzz_batch}

# Longest input per harness: past the 1023-byte value and 1024-byte field
# limits for the text harnesses, room for three small files per batch.
max_len() {
  case "$1" in
    fuzz_conversions) echo 512 ;;
    fuzz_batch) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

# The batch harness writes files on every input: memory is much faster. A
# folder of this run's own is removed at the end, whatever the harness left.
scratch_parent=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_parent=/dev/shm
TMPDIR=$(mktemp -d "$scratch_parent/gauge2xml-fuzz.XXXXXX") || exit 1
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
mkdir -p "$build/findings"
failed=""
for harness in $harnesses; do
  binary="$build/$harness"
  if [ ! -x "$binary" ]; then
    echo "fuzz: $binary is not built" >&2
    failed="$failed $harness"
    continue
  fi
  mkdir -p "$build/corpus/$harness"
  echo "fuzz: $harness for ${seconds}s"
  if ! "$binary" -max_total_time="$seconds" -max_len="$(max_len "$harness")" \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/findings/$harness-" \
      "$build/corpus/$harness" "$here/corpus/$harness" \
      >"$build/$harness.log" 2>&1; then
    tail -n 60 "$build/$harness.log" >&2
    failed="$failed $harness"
    continue
  fi
  grep -E '^stat::(number_of_executed_units|new_units_added)' \
    "$build/$harness.log" | sed "s/^/  /"
done
if [ -n "$failed" ]; then
  echo "fuzz: findings or failures in:$failed (see $build/findings)" >&2
  exit 1
fi
echo "fuzz: no findings"
