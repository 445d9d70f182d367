#!/usr/bin/env bash
# Limits a user may run the program under: too little address space or
# data, few descriptors, a file-size limit, a full disk, and batch texts
# far larger than the memory budget of converters side by side. Each row
# runs on every processor, on two (where there are more) and on one
# (taskset -c 0): all must give the same console and documents, and leave
# no temporary file. Linux build only; the rows that
# limit the address space or descriptors, or need much memory, are left out
# for AddressSanitizer builds.
#   limits_tests.sh PROGRAM WORK_DIR
set -u
umask 022
program=$(realpath "$1") work=$2
here=$(cd "$(dirname "$0")" && pwd)
sample="$here/../../examples/download"
rm -rf "$work"; mkdir -p "$work"; work=$(realpath "$work")
failed=0
# Descriptors the caller left open (a test runner's) would count against
# the descriptor limits below.
for fd in $(ls /proc/$$/fd); do
  [ "$fd" -gt 2 ] && eval "exec $fd>&-"
done
documents=$("$here/documents.sh" | tr '\n' ' ')
cores=$(nproc)
asan=0
grep -qa __asan_init "$program" && asan=1

. "$here/checks.sh"

# A run of ROOT into DIR under LIMIT (prlimit options), its console into
# DIR.out (program path left out) and its exit status into DIR.status.
# Every document starts as "old".
limited_run() {  # limited_run DIR ROOT CPUS LIMIT... (CPUS: a taskset list, or "all")
  local dir=$1 root=$2 cpus=$3 doc; shift 3
  mkdir -p "$dir"
  for doc in $documents; do echo old >"$dir/$doc"; done
  local taskset=()
  [ "$cpus" != all ] && taskset=(taskset -c "$cpus")
  XDG_DATA_HOME="$dir" "${taskset[@]}" prlimit "$@" -- "$program" "$root" 2>/dev/null |
    tail -n +2 >"$dir.out"
  echo "${PIPESTATUS[0]}" >"$dir.status"
}

# limit_row NAME ROOT EXPECTED LIMIT...: side by side and on one processor
# under the limit, against each other and against EXPECTED (an unlimited
# run, for the documents the one-processor run writes all of). The runs go
# into WORK/NAME-one, -beside and -two.
limit_row() {
  local name=$1 root=$2 expected=$3; shift 3
  local pinned="$work/$name-one" beside="$work/$name-beside"
  limited_run "$pinned" "$root" 0 "$@"
  check "$name (one processor): exit 0" test "$(cat "$pinned.status")" = 0
  check "$name (one processor): no temporary file" no_temporary_files "$pinned"
  if [ -n "$expected" ]; then
    check "$name (one processor): every document written" same_documents "$pinned" "$expected"
    check "$name (one processor): console as without a limit" cmp -s "$pinned.out" "$expected.out"
  fi
  if [ "$cores" -lt 2 ]; then
    skip "$name side by side: one processor only"
    return
  fi
  beside_row "$name (side by side)" "$beside" all "$@"
  if [ "$cores" -gt 2 ]; then
    beside_row "$name (two processors)" "$work/$name-two" 0-1 "$@"
  fi
}

# beside_row LABEL DIR CPUS LIMIT...: a run of limit_row's ROOT (in the
# caller's $root) against its one-processor run ($pinned).
beside_row() {
  local label=$1 dir=$2 cpus=$3; shift 3
  limited_run "$dir" "$root" "$cpus" "$@"
  check "$label: exit as on one processor" cmp -s "$dir.status" "$pinned.status"
  check "$label: console as on one processor" cmp -s "$dir.out" "$pinned.out"
  check "$label: documents as on one processor" same_documents "$dir" "$pinned"
  check "$label: no temporary file" no_temporary_files "$dir"
}

# The unlimited run of ROOT into DIR, its console into DIR.out.
plain_run() {  # plain_run ROOT DIR
  mkdir -p "$2"
  XDG_DATA_HOME="$2" "$program" "$1" | tail -n +2 >"$2.out"
}

plain_run "$sample" "$work/sample"

# --- Little address space ------------------------------------------------------
if [ $asan = 1 ]; then
  skip "30 MiB of address space: AddressSanitizer reserves more"
else
  limit_row as-30MiB "$sample" "$work/sample" --as=$((30 << 20))
  # So little that one processor keeps documents too: the threads of a run
  # side by side must leave it what one processor has.
  for mib in 10 12 14 16; do
    limit_row "as-${mib}MiB" "$sample" "" --as=$((mib << 20))
  done
  limit_row data-8MiB "$sample" "" --data=$((8 << 20))
  python3 "$here/large_root.py" "$work/mixed" 60000 coating multilayer env
  for mib in 16 30; do
    limit_row "mixed-as-${mib}MiB" "$work/mixed" "" --as=$((mib << 20))
  done
  rm -rf "$work"/mixed*
fi

# --- A full disk -------------------------------------------------------------
# The documents are written into a small file system that cannot hold them
# all: which ones are kept must not depend on the documents written beside.
if [ "$(id -u)" != 0 ] || ! mkdir -p "$work/probe" ||
   ! mount -t tmpfs -o size=64k tmpfs "$work/probe" 2>/dev/null; then
  skip "a full disk: a small file system needs root to mount"
else
  umount "$work/probe"
  python3 "$here/large_root.py" "$work/small" 300 \
    $(for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15; do echo coating env wal multilayer; done)
  for kib in 1100 1500 2000; do
    for run in one beside two; do
      mkdir -p "$work/full-$kib-$run"
      mount -t tmpfs -o size=${kib}k tmpfs "$work/full-$kib-$run"
    done
    limit_row "full-$kib" "$work/small" "" --core=0
    for run in one beside two; do umount "$work/full-$kib-$run"; done
  done
  rm -rf "$work/small"
fi

# --- Few descriptors -------------------------------------------------------------
# Three are the standard ones; alone a converter needs two more. The
# sanitizers' own checks need descriptors (a pipe to probe memory), so they
# report false errors under such a limit.
if [ $asan = 1 ]; then
  skip "few descriptors: the sanitizers need descriptors of their own"
else
  for n in 5 6 7; do
    limit_row "nofile-$n" "$sample" "$work/sample" --nofile=$n
  done
fi

# --- A file-size limit -----------------------------------------------------------
# The coating document does not fit: a write failure, its old document kept;
# the three others fit and are written.
limit_row fsize-4000 "$sample" "" --fsize=4000
for path in one beside; do
  app="$work/fsize-4000-$path"
  [ -d "$app" ] || continue
  check "fsize-4000 ($path): the write failure reported" \
    grep -qx 'cannot write output file download.4172.xml' "$app.out"
  check "fsize-4000 ($path): the coating document kept" \
    test "$(cat "$app/download.4172.xml")" = old
  check "fsize-4000 ($path): the other documents written" \
    same_documents "$app" "$work/sample" download.env.xml download.wal.xml download.381.xml
done

# --- Batch texts larger than the memory budget -----------------------------------
# One 300 MB line in a statistics or header file. Converters side by side
# hold one copy at a time, as one converter alone does.
available=$(awk '/^MemAvailable:/ { print int($2 / 1048576) }' /proc/meminfo)
free_disk=$(df -Pk "$work" | awk 'NR == 2 { print int($4 / 1048576) }')
if [ $asan = 1 ]; then
  skip "300 MB lines: too much memory for AddressSanitizer"
elif [ "${available:-0}" -lt 3 ] || [ "${free_disk:-0}" -lt 2 ]; then
  skip "300 MB lines: ${available:-?} GiB of memory and ${free_disk:-?} GiB of disk, 3 and 2 needed"
else
  for file in statistics header; do
    root="$work/long-$file"
    cp -r "$sample" "$root"
    perl -e 'print "0,0,5,", "7" x 300_000_000, "\n"' >>"$root/B0002_DECK/$file.txt"
    plain_run "$root" "$work/long-$file-plain"
    limit_row "300 MB $file line" "$root" "$work/long-$file-plain" --as=700000000
    if [ -x /usr/bin/time ] && [ "$cores" -ge 2 ]; then
      # 64 MB beside twice the largest batch folder.
      XDG_DATA_HOME="$work/long-$file-peak" /usr/bin/time -f %M -o "$work/peak" \
        "$program" "$root" >/dev/null
      check "300 MB $file line: peak memory side by side within 664 MB" \
        test "$(cat "$work/peak")" -le $((664 * 1000))
    fi
    rm -rf "$root" "$work"/long-$file-*
  done
fi

exit $failed
