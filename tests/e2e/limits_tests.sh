#!/usr/bin/env bash
# Limits a user may run the program under: too little address space, few
# descriptors, a file-size limit, and batch texts far larger than the
# memory budget of converters side by side. Each row runs side by side and
# on one processor (taskset -c 0): both must give the same console and
# documents, and leave no temporary file. Linux build only; the rows that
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
limited_run() {  # limited_run DIR ROOT PIN LIMIT...
  local dir=$1 root=$2 pin=$3 doc; shift 3
  mkdir -p "$dir"
  for doc in $documents; do echo old >"$dir/$doc"; done
  local taskset=()
  [ "$pin" = pinned ] && taskset=(taskset -c 0)
  XDG_DATA_HOME="$dir" "${taskset[@]}" prlimit "$@" -- "$program" "$root" 2>/dev/null |
    tail -n +2 >"$dir.out"
  echo "${PIPESTATUS[0]}" >"$dir.status"
}

# limit_row NAME ROOT EXPECTED LIMIT...: side by side and on one processor
# under the limit, against each other and against EXPECTED (an unlimited
# run, for the documents the one-processor run writes all of).
limit_row() {
  local name=$1 root=$2 expected=$3; shift 3
  local pinned="$work/$name-one" beside="$work/$name-beside"
  limited_run "$pinned" "$root" pinned "$@"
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
  limited_run "$beside" "$root" free "$@"
  check "$name (side by side): exit 0" test "$(cat "$beside.status")" = 0
  check "$name (side by side): console as on one processor" cmp -s "$beside.out" "$pinned.out"
  check "$name (side by side): documents as on one processor" same_documents "$beside" "$pinned"
  check "$name (side by side): no temporary file" no_temporary_files "$beside"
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
