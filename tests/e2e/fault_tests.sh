#!/usr/bin/env bash
# Faults that a fixture folder cannot hold: file-system states made at run
# time. Linux build only; every case works as root too.
#   fault_tests.sh PROGRAM WORK_DIR
set -u
umask 022
program=$1 work=$2
rm -rf "$work"; mkdir -p "$work"
failed=0
documents=$("$(dirname "$0")/documents.sh" | tr '\n' ' ')

check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then echo "ok   $name"; else echo "FAIL $name"; failed=1; fi
}

make_batch() {  # make_batch ROOT NAME PROBE
  mkdir -p "$1/$2"
  printf 'gageSN: 7\nprobeType: %s\nunits: mils\nlabel: T\n' "$3" >"$1/$2/header.txt"
  printf 'set_no,value_no,count\n0,0,1\n' >"$1/$2/statistics.txt"
  printf 'set_no,index,timestamp,T\n0,1,2020-01-01 00:00:00,1.5\n' >"$1/$2/readings.txt"
}

# A root path that names a file: every converter reports the scan, no
# document is created.
root="$work/root-file"; : >"$root"; app="$work/app1"
XDG_DATA_HOME="$app" "$program" "$root" >"$work/out1"
status=$?
check "root is a file: exit 0" test $status = 0
check "root is a file: four scan messages" \
  test "$(grep -c 'FindFirstFile() error 20 $' "$work/out1")" = 4
check "root is a file: no documents" test ! -e "$app/download.4172.xml"

# An application-data folder that cannot be created (its parent is a file).
root="$work/root"; make_batch "$root" B1 Q
: >"$work/plainfile"
XDG_DATA_HOME="$work/plainfile/app" "$program" "$root" >"$work/out2"
status=$?
check "no application-data folder: exit 0" test $status = 0
for doc in $documents; do
  check "no application-data folder: $doc open message" \
    grep -qx "cannot open output file $doc" "$work/out2"
done

# A document that cannot be written: the write failure is reported once and
# the other documents are still written whole.
app="$work/app3"; mkdir -p "$app"; ln -s /dev/full "$app/download.4172.xml"
XDG_DATA_HOME="$app" "$program" "$root" >"$work/out3"
status=$?
check "disk full: exit 0" test $status = 0
check "disk full: one write-failure message" \
  test "$(grep -c '^cannot write output file download.4172.xml$' "$work/out3")" = 1
check "disk full: other documents complete" \
  grep -q '</download>' "$app/download.env.xml"

# A root that cannot be enumerated leaves earlier documents untouched.
app="$work/app4"
XDG_DATA_HOME="$app" "$program" "$root" >/dev/null
cp -r "$app" "$work/app4-before"
XDG_DATA_HOME="$app" "$program" "$work/no-such-root" >"$work/out4"
check "unreadable root: documents untouched" diff -r "$work/app4-before" "$app"

# A folder in the place of a batch file stops each converter with the
# short-read message; the document is finished where the run stopped:
# closed, with no batch of the folders after it.
root="$work/root5"; make_batch "$root" B1 Q; make_batch "$root" B2 Q
rm "$root/B1/readings.txt"; mkdir "$root/B1/readings.txt"
app="$work/app5"
XDG_DATA_HOME="$app" "$program" "$root" >"$work/out5"
check "folder as readings: four short-read messages" \
  test "$(grep -c '^did not read entire readings$' "$work/out5")" = 4
check "folder as readings: closed before the later batch" \
  bash -c "grep -q '</download>' '$app/download.4172.xml' && ! grep -q '<batch>' '$app/download.4172.xml'"

# Entries are judged by what they lead to: a link to a batch folder is a
# batch folder, a broken link and a file named B... are passed over.
root="$work/root6"; make_batch "$work/elsewhere" B0 Q
mkdir -p "$root"; ln -s "$work/elsewhere/B0" "$root/B1"
ln -s "$work/nowhere" "$root/B2"; : >"$root/B3"
app="$work/app6"
XDG_DATA_HOME="$app" "$program" "$root" >"$work/out6"
check "links: one batch loaded, no load messages" \
  test "$(grep -c '^\[set_no' "$work/out6")" = 1 -a \
       "$(grep -c 'cannot open\|FindFirstFile\|did not read' "$work/out6")" = 0
check "links: the linked batch converted once" \
  test "$(grep -c '<batch_name>B1</batch_name>' "$app/download.4172.xml")" = 1

# A batch file that is a FIFO is refused at once, as a missing file is.
root="$work/root7"; make_batch "$root" B1 Q
rm "$root/B1/statistics.txt"; mkfifo "$root/B1/statistics.txt"
app="$work/app7"
XDG_DATA_HOME="$app" timeout 60 "$program" "$root" >"$work/out7"
status=$?
check "FIFO as statistics: no wait, exit 0" test $status = 0
check "FIFO as statistics: four open messages" \
  test "$(grep -c "^cannot open output file $root/B1/statistics.txt$" "$work/out7")" = 4

# A root that can be listed but not searched: its folders still count as
# batch folders (by the listing's own type) and fail to load. Root passes
# every permission check; without these capabilities it does not.
root="$work/root8"; make_batch "$root" B1 Q; chmod 444 "$root"
app="$work/app8"
runner=()
[ "$(id -u)" = 0 ] && runner=(setpriv --bounding-set=-dac_override,-dac_read_search
                               --inh-caps=-dac_override,-dac_read_search)
"${runner[@]}" env XDG_DATA_HOME="$app" "$program" "$root" >"$work/out8"
check "unsearchable root: header message of each converter" \
  test "$(grep -c ": cannot open output file $root/B1/header.txt$" "$work/out8")" = 4
check "unsearchable root: documents stop at the batch" \
  bash -c "grep -q '</download>' '$app/download.4172.xml' && ! grep -q '<batch>' '$app/download.4172.xml'"
chmod 755 "$root"

exit $failed
