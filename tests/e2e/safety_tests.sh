#!/usr/bin/env bash
# What a run must never do to the documents of an earlier run, however it
# ends: stopped by a signal, a closed console, a full disk or file-size
# limit, a second run at the same time, a document that is a link, a FIFO
# or read-only. Linux build only; started as root, the permission cases
# drop root's right to pass them.
#   safety_tests.sh PROGRAM WORK_DIR
set -u
umask 022
program=$(realpath "$1") work=$2
rm -rf "$work"; mkdir -p "$work"; work=$(realpath "$work")
chmod 755 "$work"
failed=0
documents=$("$(dirname "$0")/documents.sh" | tr '\n' ' ')

check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then echo "ok   $name"; else echo "FAIL $name"; failed=1; fi
}

# Root passes every permission check; without these capabilities it meets
# them as any user does.
as_user() {
  if [ "$(id -u)" = 0 ]; then
    setpriv --bounding-set=-dac_override,-dac_read_search \
      --inh-caps=-dac_override,-dac_read_search "$@"
  else
    "$@"
  fi
}

# Polls until DOCUMENT's temporary file shows in DIR; false after 10 s.
wait_for_temp() {  # wait_for_temp DIR DOCUMENT
  local i
  for ((i = 0; i < 1000; i++)); do
    compgen -G "$1/$2.*.tmp" >/dev/null && return 0
    sleep 0.01
  done
  return 1
}

# write_root ROOT LINES: a coating batch and an environmental batch of LINES
# readings each, the latter with a large statistics table (a long console
# echo), and a PA2 batch that sorts last, so its block is moved at the end.
write_root() {
  perl - "$@" <<'PERL'
use strict;
my ($root, $lines) = @ARGV;
sub put { my ($p, $t) = @_; open my $f, '>', $p or die "$p: $!"; print $f $t; close $f }
sub batch {
  my ($name, $probe, $defn, $stats, $readings) = @_;
  mkdir "$root/$name" or die "$root/$name: $!";
  put("$root/$name/header.txt", "gageSN: 7\r\nprobeType: $probe\r\nunits: mils\r\n" .
      "label: T\r\nbatch_defn: $defn\r\n");
  put("$root/$name/statistics.txt", $stats);
  put("$root/$name/readings.txt", $readings);
}
mkdir $root;
my $r = "set_no,index,timestamp,T,status\r\n";
$r .= "0,$_,2020-01-01 00:00:00,1.5,ok\r\n" for 1 .. $lines;
batch('B1_LARGE', 'Q', 'plain', "set_no,value_no,count\r\n0,0,$lines\r\n", $r);
my $s = "set_no,value_no,count,ta\r\n";
$s .= "0,$_,1,20.5\r\n" for 0 .. 3999;
my $e = "set_no,index,timestamp,Ta,Ts,RH,Td,Ts-Td\r\n";
$e .= "0,$_,2020-01-01 00:00:00,1,2,3,4,5\r\n" for 1 .. $lines / 2;
batch('B2_ENV', 'ENV', 'plain', $s, $e);
batch('B9_PA2', 'HB', 'PA2_data<PA2MAX>2<PA2MIN>1<PA2READ>3<',
      "set_no,value_no,count\r\n0,0,1\r\n1,0,1\r\n",
      "set_no,index,timestamp,T,status\r\n0,1,2020-01-01 00:00:00,2,ok\r\n" .
      "1,1,2020-01-01 00:00:01,3,ok\r\n");
PERL
}

# same_as_one_of DOC_DIR REF_A REF_B: every document equals its copy in
# one of the two folders.
same_as_one_of() {
  local doc
  for doc in $documents; do
    cmp -s "$1/$doc" "$2/$doc" || cmp -s "$1/$doc" "$3/$doc" || return 1
  done
}

has_temporary_file() { ls "$1" | grep -q '\.tmp$'; }
no_temporary_files() { ! has_temporary_file "$1"; }

# same_documents DIR REF DOCUMENT...: each document equals its copy in REF.
same_documents() {
  local a=$1 b=$2 doc; shift 2
  for doc in "$@"; do cmp -s "$a/$doc" "$b/$doc" || return 1; done
}

# Two roots and the documents each gives on its own.
write_root "$work/old-root" 100
write_root "$work/new-root" 300000
write_root "$work/mid-root" 200000
XDG_DATA_HOME="$work/old" "$program" "$work/old-root" >/dev/null
XDG_DATA_HOME="$work/mid" "$program" "$work/mid-root" >/dev/null
XDG_DATA_HOME="$work/new" "$program" "$work/new-root" >"$work/new.out"
check "reference runs: documents differ" bash -c "! cmp -s '$work/old/download.4172.xml' '$work/new/download.4172.xml'"

# A closed console (a pager quit early) never stops the run.
mkdir -p "$work/pipe"
XDG_DATA_HOME="$work/pipe" "$program" "$work/new-root" | head -c 10 >/dev/null
status=${PIPESTATUS[0]}
check "closed console: exit 0" test "$status" = 0
check "closed console: documents complete" same_as_one_of "$work/pipe" "$work/new" "$work/new"

# A signal at any moment leaves each document old or new; INT and TERM
# also take the temporary file away. The moments: as the coating document
# is begun, while it is written, as the environmental one is begun.
for signal in INT TERM KILL; do
  for moment in download.4172.xml:0 download.4172.xml:0.1 download.env.xml:0; do
    document=${moment%:*} delay=${moment#*:}
    name="$signal at $document +${delay}s"
    app="$work/signal-$signal-$document-$delay"
    cp -r "$work/old" "$app"
    # A background job of a script starts with INT ignored; undo that.
    XDG_DATA_HOME="$app" perl -e '$SIG{INT} = "DEFAULT"; exec @ARGV' \
      "$program" "$work/new-root" >/dev/null &
    pid=$!
    wait_for_temp "$app" "$document"
    seen=$?
    sleep "$delay"
    kill -s "$signal" "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    check "$name: stopped while writing" test $seen = 0
    check "$name: documents old or new" same_as_one_of "$app" "$work/old" "$work/new"
    if [ "$signal" != KILL ]; then
      check "$name: no temporary file" no_temporary_files "$app"
    fi
  done
done
# A file that a kill left behind is removed by the next run.
app="$work/signal-KILL-download.4172.xml-0"
check "after a kill: a temporary file was left" has_temporary_file "$app"
XDG_DATA_HOME="$app" "$program" "$work/old-root" >/dev/null
check "after a kill: next run leaves no temporary file" no_temporary_files "$app"
check "after a kill: next run writes whole documents" \
  same_as_one_of "$app" "$work/old" "$work/old"

# A leftover is told by its lock, not by its process number: one named
# after a live process (1) but held by no run goes; one that another run
# holds stays.
app="$work/stale-by-lock"
cp -r "$work/old" "$app"
: >"$app/download.wal.xml.1.tmp"
held="$app/download.381.xml.$$.tmp"
flock -o "$held" sleep 30 & holder=$!
for ((i = 0; i < 500; i++)); do [ -e "$held" ] && break; sleep 0.01; done
sleep 0.2
XDG_DATA_HOME="$app" "$program" "$work/old-root" >/dev/null
check "stale file of a live process number, unlocked: removed" test ! -e "$app/download.wal.xml.1.tmp"
check "temporary file another run holds: left alone" test -e "$held"
kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null
XDG_DATA_HOME="$app" "$program" "$work/old-root" >/dev/null
check "temporary file let go of: removed by the next run" no_temporary_files "$app"

# Two stop signals close together, at random moments, on one processor and
# on all of them: each run ends by a stop signal and leaves no temporary file.
# Under AddressSanitizer a run is many times slower: fewer runs.
pair_runs=12
grep -qa __asan_init "$program" && pair_runs=4
for cpus in 0 all; do
  pairs="$work/pairs-$cpus"; mkdir -p "$pairs"
  if [ "$cpus" = all ]; then cpu_args=(); else cpu_args=("$cpus"); fi
  "$(dirname "$0")/signal_pairs.pl" "$program" "$work/new-root" "$pairs" "$pair_runs" \
    "${cpu_args[@]}" >"$pairs.out"
  status=$?
  grep FAIL "$pairs.out"
  check "signal pairs on processors $cpus: $(tail -n 1 "$pairs.out")" test "$status" = 0
done

# Two runs at once on one folder: each document whole, from one of them.
app="$work/together"
for round in 1 2 3; do
  XDG_DATA_HOME="$app" "$program" "$work/mid-root" >/dev/null & first=$!
  XDG_DATA_HOME="$app" "$program" "$work/new-root" >/dev/null & second=$!
  wait $first; s1=$?; wait $second; s2=$?
  check "two runs at once ($round): both exit 0" test "$s1$s2" = 00
  check "two runs at once ($round): documents whole" \
    same_as_one_of "$app" "$work/mid" "$work/new"
  check "two runs at once ($round): no temporary file" no_temporary_files "$app"
done

# A full disk (file size limit): the write failure is reported once and the
# old document stays; the documents that fit are written.
app="$work/full"; cp -r "$work/old" "$app"
(trap '' XFSZ; ulimit -f 1000; XDG_DATA_HOME="$app" exec "$program" "$work/new-root") \
  >"$work/full.out"
check "full disk: one write-failure message" \
  test "$(grep -c '^cannot write output file download.4172.xml$' "$work/full.out")" = 1
check "full disk: old document kept" cmp -s "$app/download.4172.xml" "$work/old/download.4172.xml"
check "full disk: documents that fit written" cmp -s "$app/download.wal.xml" "$work/new/download.wal.xml"
check "full disk: no temporary file" no_temporary_files "$app"

# A file-size limit set for the program (not ignored by its caller) is a
# full disk too: the document over it is reported and kept, the documents
# under it are written as without a limit.
sample=$(cd "$(dirname "$0")/../.." && pwd)/examples/download
XDG_DATA_HOME="$work/sample" "$program" "$sample" >/dev/null
app="$work/size-limit"; cp -r "$work/old" "$app"
XDG_DATA_HOME="$app" prlimit --fsize=4000 "$program" "$sample" >"$app.out"
status=$?
check "file-size limit: exit 0" test $status = 0
check "file-size limit: the document over it reported, only it" \
  test "$(grep '^cannot ' "$app.out")" = 'cannot write output file download.4172.xml'
check "file-size limit: its old document kept" \
  cmp -s "$app/download.4172.xml" "$work/old/download.4172.xml"
check "file-size limit: documents under it written" \
  same_documents "$app" "$work/sample" download.env.xml download.wal.xml download.381.xml
check "file-size limit: no temporary file" no_temporary_files "$app"

# A console redirected to a file over the limit: what does not fit is
# dropped, and the run goes on.
app="$work/console-limit"; cp -r "$work/old" "$app"
XDG_DATA_HOME="$app" prlimit --fsize=300 "$program" "$sample" >"$app.out"
status=$?
check "console over a file-size limit: exit 0" test $status = 0
check "console over a file-size limit: cut at the limit" test "$(stat -c %s "$app.out")" = 300
check "console over a file-size limit: old documents kept" same_as_one_of "$app" "$work/old" "$work/old"
check "console over a file-size limit: no temporary file" no_temporary_files "$app"

# A document that is a link: its target is replaced, the link stays.
app="$work/link"; mkdir -p "$app" "$work/link-target"
cp "$work/old/download.4172.xml" "$work/link-target/coating.xml"
ln -s "$work/link-target/coating.xml" "$app/download.4172.xml"
XDG_DATA_HOME="$app" "$program" "$work/new-root" >/dev/null
check "linked document: link kept" test -L "$app/download.4172.xml"
check "linked document: target rewritten" \
  cmp -s "$work/link-target/coating.xml" "$work/new/download.4172.xml"
check "linked document: no temporary file" no_temporary_files "$work/link-target"

# A document that is a FIFO is written in place. With no reader it is
# reported at once and the others are written; with one, the reader gets
# the whole document (much more than a pipe holds).
app="$work/fifo"; mkdir -p "$app"; mkfifo "$app/download.env.xml"
XDG_DATA_HOME="$app" timeout 20 "$program" "$work/new-root" >"$app.out"
status=$?
check "FIFO without a reader: the run ends, exit 0" test $status = 0
check "FIFO without a reader: reported" \
  grep -qx 'cannot open output file download.env.xml' "$app.out"
check "FIFO without a reader: other documents written" \
  same_documents "$app" "$work/new" download.4172.xml download.wal.xml download.381.xml
app="$work/fifo-read"; mkdir -p "$app"; mkfifo "$app/download.env.xml"
# Held open here from the start, so the reader is there when the run opens it.
exec 3<>"$app/download.env.xml"
XDG_DATA_HOME="$app" timeout 20 "$program" "$work/new-root" >"$app.out" & pid=$!
timeout 20 head -c "$(stat -c %s "$work/new/download.env.xml")" <&3 >"$app.env"
wait $pid; status=$?
exec 3<&-
check "FIFO with a reader: exit 0, nothing reported" \
  test "$status $(grep -c '^cannot ' "$app.out")" = "0 0"
check "FIFO with a reader: the reader gets the document" \
  cmp -s "$app.env" "$work/new/download.env.xml"

# A document with a second name (a hard link) is replaced by a new file:
# the other name keeps the old content.
app="$work/hard-link"; cp -r "$work/old" "$app"
ln "$app/download.env.xml" "$work/hard-link-other.xml"
XDG_DATA_HOME="$app" "$program" "$work/new-root" >/dev/null
check "hard-linked document: rewritten" cmp -s "$app/download.env.xml" "$work/new/download.env.xml"
check "hard-linked document: other name keeps the old content" \
  cmp -s "$work/hard-link-other.xml" "$work/old/download.env.xml"

# Permission bits survive; a read-only document is reported and left alone.
app="$work/modes"; cp -r "$work/old" "$app"
chmod 640 "$app/download.env.xml"; chmod 444 "$app/download.wal.xml"
echo "changed" >>"$app/download.env.xml"
as_user env XDG_DATA_HOME="$app" "$program" "$work/old-root" >"$work/modes.out"
check "modes: permission bits kept" test "$(stat -c %a "$app/download.env.xml")" = 640
check "modes: read-only document reported" \
  grep -qx 'cannot open output file download.wal.xml' "$work/modes.out"
check "modes: read-only document untouched" \
  cmp -s "$app/download.wal.xml" "$work/old/download.wal.xml"
check "modes: writable documents rewritten" \
  cmp -s "$app/download.env.xml" "$work/old/download.env.xml"

exit $failed
