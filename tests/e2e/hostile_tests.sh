#!/usr/bin/env bash
# Runs in conditions a user does not choose: closed standard descriptors,
# threads that cannot start, too little memory, stop signals at any moment,
# two documents linked to one file, a batch folder without files, a batch
# file over 4 GiB and odd root paths. Linux build only; the parts that need
# much memory or limit the address space are left out for AddressSanitizer
# builds.
#   hostile_tests.sh PROGRAM WORK_DIR
set -u
umask 022
program=$(realpath "$1") work=$2
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"; mkdir -p "$work"; work=$(realpath "$work")
chmod 755 "$work"
failed=0
documents=$("$here/documents.sh" | tr '\n' ' ')
cores=$(nproc)
asan=0
grep -qa __asan_init "$program" && asan=1

. "$here/checks.sh"

# write_root ROOT SERIAL COATING_LINES OTHER_LINES: a chatty coating batch
# (every other reading lacks its value), an environmental batch (its
# statistics are echoed), wal and multilayer batches with a few readings
# that lack a value, and a PA2 batch that sorts last, so the coating
# document's block is moved at the end. SERIAL tells documents of two roots
# apart.
write_root() {
  perl - "$@" <<'PERL'
use strict;
my ($root, $serial, $coating, $other) = @ARGV;
sub put { my ($p, $t) = @_; open my $f, '>', $p or die "$p: $!"; print $f $t; close $f }
sub batch {
  my ($name, $header, $stats, $readings) = @_;
  mkdir "$root/$name" or die "$root/$name: $!";
  put("$root/$name/header.txt", "gageSN: $serial\r\n$header");
  put("$root/$name/statistics.txt", $stats);
  put("$root/$name/readings.txt", $readings);
}
sub readings {  # readings COLUMNS COUNT EVERY VALUES SHORT_VALUES
  my ($columns, $count, $every, $values, $short) = @_;
  my $t = "set_no,index,timestamp,$columns,status\r\n";
  for my $i (1 .. $count) {
    my $set = $i % 3;
    my $tail = $i % $every ? ",$values,ok" : $short eq '' ? '' : ",$short";
    $t .= "$set,$i,2020-01-01 00:00:00$tail\r\n";
  }
  return $t;
}
my $sets = "set_no,value_no,count\r\n0,0,1\r\n1,0,1\r\n2,0,1\r\n";
mkdir $root or die "$root: $!";
batch('B1_COATING', "probeType: Q\r\nunits: mils\r\nlabel: thick\r\nbatch_defn: plain\r\n",
      $sets, readings('thick', $coating, 2, '1.5', ''));
my $env = "set_no,index,timestamp,Ta,Ts,RH,Td,Ts-Td\r\n";
$env .= "0,$_,2020-01-01 00:00:00,1,2,3,4,5\r\n" for 1 .. $other;
my $echo = "set_no,value_no,count,ta\r\n";
$echo .= "0,$_,1,20.5\r\n" for 0 .. 99;
batch('B2_ENV', "probeType: ENV\r\nunits: Celsius\r\n", $echo, $env);
batch('B3_WAL', "probeType: WAL-C\r\nunits: mils\r\nlabel: thick\r\n",
      $sets, readings('thick', $other, 10, '2.5', ''));
batch('B4_LAYERS', "probeType: 381-B\r\nunits: microns,mils\r\nlabel: Layer 1, Layer 2\r\n" .
      "values_per_reading: 2\r\n",
      "set_no,value_no,count\r\n0,0,1\r\n0,1,1\r\n1,0,1\r\n1,1,1\r\n2,0,1\r\n2,1,1\r\n",
      readings('Layer 1, Layer 2', $other, 10, '25.4,50.8', '25.4'));
batch('B9_PA2', "probeType: HB\r\nunits: mils\r\nlabel: thick\r\n" .
      "batch_defn: PA2_data<PA2MAX>2<PA2MIN>1<PA2READ>3<\r\n",
      "set_no,value_no,count\r\n0,0,1\r\n1,0,1\r\n",
      "set_no,index,timestamp,thick,status\r\n0,1,2020-01-01 00:00:00,2,ok\r\n" .
      "1,1,2020-01-01 00:00:01,3,ok\r\n");
PERL
}

# The one-processor run of ROOT into DIR, its console into DIR.out.
one_processor_run() {  # one_processor_run ROOT DIR
  mkdir -p "$2"
  XDG_DATA_HOME="$2" taskset -c 0 "$program" "$1" >"$2.out"
}

# Under AddressSanitizer a run is many times slower: smaller roots keep the
# timing-bound sections about as long.
scale=1
[ $asan = 1 ] && scale=10

write_root "$work/old-root" OLD 10 10
one_processor_run "$work/old-root" "$work/old"
write_root "$work/root" NEW $((20000 / scale)) $((200 / scale))
one_processor_run "$work/root" "$work/one"
check "reference runs: old and new documents differ" \
  bash -c "! cmp -s '$work/old/download.wal.xml' '$work/one/download.wal.xml'"

# --- Closed standard descriptors -------------------------------------------
# A descriptor the program opens must never take the place of a closed
# standard one: no console byte may reach a document.
if [ "$cores" -lt 2 ]; then
  skip "closed descriptors side by side: one usable processor"
else
  for mode in stdout stdin stderr all; do
    problem=""
    for round in $(seq 10); do
      app="$work/closed-$mode"; rm -rf "$app"; mkdir "$app"
      out="$work/closed-$mode.out"; rm -f "$out"
      case $mode in
        stdout) XDG_DATA_HOME="$app" "$program" "$work/root" >&- ;;
        stdin) XDG_DATA_HOME="$app" "$program" "$work/root" <&- >"$out" ;;
        stderr) XDG_DATA_HOME="$app" "$program" "$work/root" 2>&- >"$out" ;;
        all) XDG_DATA_HOME="$app" "$program" "$work/root" <&- >&- 2>&- ;;
      esac
      status=$?
      if [ $status != 0 ]; then problem="round $round: exit $status"; break; fi
      if ! same_documents "$app" "$work/one"; then problem="round $round: documents"; break; fi
      if [ -f "$out" ] && ! cmp -s "$out" "$work/one.out"; then
        problem="round $round: console"; break
      fi
    done
    check "closed $mode, 10 runs side by side: exit 0, console and documents as on one processor${problem:+ ($problem)}" \
      test -z "$problem"
  done
fi

# --- Threads that cannot start -----------------------------------------------
# A process limit of one for the user lets no thread start: the converters
# then run on the main thread. As root the limit does not bind, so the run
# takes a user id that owns no process at all.
if [ "$cores" -lt 2 ]; then
  skip "threads that cannot start: one usable processor, no thread is started"
else
  jail=$(mktemp -d /tmp/hostile.XXXXXX); chmod 755 "$jail"
  cp "$program" "$jail/gauge2xml"
  cp -r "$work/root" "$jail/root"
  runner=()
  if [ "$(id -u)" = 0 ]; then
    uid=""
    for candidate in $(seq 61000 61999); do
      getent passwd "$candidate" >/dev/null && continue
      grep -qs "^Uid:[[:space:]]*$candidate[[:space:]]" /proc/[0-9]*/status && continue
      uid=$candidate; break
    done
    runner=(setpriv --reuid="$uid" --regid="$uid" --clear-groups)
    mkdir "$jail/app"; chown "$uid:$uid" "$jail/app"
  else
    mkdir "$jail/app"
  fi
  XDG_DATA_HOME="$jail/one" taskset -c 0 "$jail/gauge2xml" "$jail/root" >"$jail/one.out"
  # LeakSanitizer's check at exit needs a thread of its own.
  "${runner[@]}" env XDG_DATA_HOME="$jail/app" ASAN_OPTIONS=detect_leaks=0 \
    prlimit --nproc=1 -- "$jail/gauge2xml" "$jail/root" >"$jail/app.out" 2>"$jail/app.err"
  status=$?
  check "process limit 1: exit 0" test $status = 0
  check "process limit 1: console as on one processor" cmp -s "$jail/app.out" "$jail/one.out"
  check "process limit 1: documents as on one processor" same_documents "$jail/app" "$jail/one"
  check "process limit 1: no temporary file" no_temporary_files "$jail/app"
  rm -rf "$jail"
fi

# --- Running out of memory in one converter ---------------------------------
# A coating batch whose readings cannot be held under the address-space
# limit: that converter alone fails, with its message in its own place on
# the console; its earlier document stays, the others are written.
if [ $asan = 1 ]; then
  skip "out of memory: AddressSanitizer reserves more address space than the limit"
else
  cp -r "$work/root" "$work/memory-root"
  one_processor_run "$work/memory-root" "$work/memory-expected"
  big="$work/memory-root/B5_BIG"; mkdir "$big"
  printf 'gageSN: BIG\r\nprobeType: Q\r\nunits: mils\r\nlabel: thick\r\n' >"$big/header.txt"
  printf 'set_no,value_no,count\r\n0,0,1\r\n' >"$big/statistics.txt"
  # 256 MiB of readings, twice the limit below.
  perl -e 'print "set_no,index,timestamp,thick,status\r\n";
           my $mib = "0,1,2020-01-01 00:00:00,1.5,ok\r\n" x 32768;
           print $mib for 1 .. 256;' >"$big/readings.txt"
  paths=(one-processor)
  [ "$cores" -ge 2 ] && paths+=(side-by-side)
  for path in "${paths[@]}"; do
    app="$work/memory-$path"; cp -r "$work/old" "$app"
    pin=()
    [ $path = one-processor ] && pin=(taskset -c 0)
    XDG_DATA_HOME="$app" "${pin[@]}" prlimit --as=$((128 << 20)) -- \
      "$program" "$work/memory-root" >"$app.out" 2>"$app.err"
    status=$?
    check "out of memory ($path): exit 0, no abort" test $status = 0
    check "out of memory ($path): one allocation message" \
      test "$(grep -c '^malloc() failure$' "$app.out")" = 1
    # The coating converter prints only its own lines before the
    # environmental one's first statistics echo.
    check "out of memory ($path): message in the coating converter's place" \
      perl -ne 'BEGIN { $at = $last = $env = 0 } next if $. <= 2;
                $at = $. if /^malloc\(\) failure$/; $last = $. if /^process4172 /;
                $env ||= $. if /^\[/;
                END { exit !($at > $last && $at < $env) }' "$app.out"
    check "out of memory ($path): coating document kept" \
      cmp -s "$app/download.4172.xml" "$work/old/download.4172.xml"
    check "out of memory ($path): other documents written" \
      same_documents "$app" "$work/memory-expected" download.env.xml download.wal.xml download.381.xml
    check "out of memory ($path): no temporary file" no_temporary_files "$app"
  done
  rm -rf "$work/memory-root"
fi

# --- Stop signals at random moments -----------------------------------------
# Converters side by side on a root where they overlap, stopped at random
# moments: half spread over a whole run, half over its start, where the
# temporary files are created. Afterwards no temporary file stays, and each
# document is the old one or the new one, whole.
if [ "$cores" -lt 2 ]; then
  skip "stop signals side by side: one usable processor"
else
  write_root "$work/signal-root" NEW $((40000 / scale)) $((40000 / scale))
  one_processor_run "$work/signal-root" "$work/signal-new"
  perl - "$program" "$work/signal-root" "$work/old" "$work/signal-new" \
    "$work/signal-app" "$work/signal" $documents <<'PERL'
use strict;
use Time::HiRes qw(time usleep);
my ($program, $root, $old, $new, $app, $report, @documents) = @ARGV;
sub slurp { local $/; open my $f, '<', $_[0] or return undef; binmode $f; my $t = <$f>; $t }
my %old = map { $_ => slurp("$old/$_") } @documents;
my %new = map { $_ => slurp("$new/$_") } @documents;
sub temporary_files { opendir my $d, $app or return (); grep /\.tmp$/, readdir $d }
sub fresh_app {
  system('rm', '-rf', $app) == 0 && system('cp', '-r', $old, $app) == 0 or die "$app: $!";
}
sub start {
  my $pid = fork // die "fork: $!";
  if ($pid == 0) {
    $ENV{XDG_DATA_HOME} = $app;
    $SIG{$_} = 'DEFAULT' for qw(INT TERM HUP);
    open STDOUT, '>', '/dev/null';
    exec $program, $root or exit 127;
  }
  return $pid;
}
# When a run's temporary files appear (the first, and all of them), and how
# long it lasts, in microseconds.
my (@first, @all, @lengths);
for (1 .. 5) {
  fresh_app();
  my $t0 = time;
  my $pid = start();
  my ($first, $all);
  while (waitpid($pid, 1) == 0) {
    my $count = () = temporary_files();
    $first //= time - $t0 if $count;
    $all //= time - $t0 if $count == @documents;
    usleep(100);
  }
  push @lengths, (time - $t0) * 1e6;
  push @first, ($first // 0) * 1e6;
  push @all, ($all // $first // 0) * 1e6;
}
sub median { my @s = sort { $a <=> $b } @_; $s[@s / 2] }
my $length = median(@lengths);
# The start: from a millisecond before the first file to one after the last.
my $from = median(@first) > 1000 ? median(@first) - 1000 : 0;
my $until = median(@all) + 1000;
printf "     one run: %.0f ms, temporary files created from %.1f to %.1f ms\n",
  $length / 1000, median(@first) / 1000, median(@all) / 1000;
my $runs = 50;
for my $signal (qw(INT TERM HUP)) {
  my ($problem, $stopped) = ('', 0);
  for my $i (0 .. $runs - 1) {
    # Stratified: each run draws its moment from its own slice.
    my $slice = (int($i / 2) + rand()) / ($runs / 2);
    my $delay = $i % 2 ? $slice * $length : $from + $slice * ($until - $from);
    fresh_app();
    my $pid = start();
    usleep($delay);
    kill $signal, $pid;
    waitpid $pid, 0;
    $stopped++ if $? & 127;
    my $at = sprintf '%.2f ms', $delay / 1000;
    if (my @left = temporary_files()) { $problem = "@left left at $at"; last; }
    for my $doc (@documents) {
      my $text = slurp("$app/$doc");
      next if defined $text && ($text eq $old{$doc} || $text eq $new{$doc});
      $problem = "$doc neither old nor new at $at";
      last;
    }
    last if $problem;
  }
  open my $f, '>', "$report-$signal" or die;
  print $f "$stopped\n$problem\n";
}
PERL
  for signal in INT TERM HUP; do
    stopped=0 problem="no report"
    [ -f "$work/signal-$signal" ] && { read -r stopped; read -r problem; } <"$work/signal-$signal"
    check "SIG$signal at 50 moments side by side: documents old or new, no temporary file${problem:+ ($problem)}" \
      test -z "$problem"
    check "SIG$signal: runs were stopped by it ($stopped)" test "${stopped:-0}" -gt 0
  done
fi

# --- Two document names linked to one file ----------------------------------
# Both replaces go through; the file holds the document that came last.
write_root "$work/link-root" NEW 2000 2000
one_processor_run "$work/link-root" "$work/link-plain"
problem=""
for round in 1 2 3 4 5 6; do
  app="$work/link-$round"; mkdir "$app"
  cp "$work/old/download.4172.xml" "$app/target.xml"
  ln -s "$app/target.xml" "$app/download.4172.xml"
  ln -s target.xml "$app/download.env.xml"
  pin=()
  [ $round = 1 ] && pin=(taskset -c 0)
  XDG_DATA_HOME="$app" "${pin[@]}" "$program" "$work/link-root" >"$app.out"
  status=$?
  if [ $status != 0 ]; then problem="round $round: exit $status"
  elif ! cmp -s "$app.out" "$work/link-plain.out"; then problem="round $round: console"
  elif ! cmp -s "$app/target.xml" "$work/link-plain/download.4172.xml" &&
       ! cmp -s "$app/target.xml" "$work/link-plain/download.env.xml"; then
    problem="round $round: target is neither document"
  elif ! same_documents "$app" "$work/link-plain" download.wal.xml download.381.xml; then
    problem="round $round: other documents"
  elif [ ! -L "$app/download.4172.xml" ] || [ ! -L "$app/download.env.xml" ]; then
    problem="round $round: a link was replaced"
  elif has_temporary_file "$app"; then problem="round $round: temporary file left"
  fi
  [ -n "$problem" ] && break
done
check "two documents linked to one file, 6 runs: plain console, target whole, links kept${problem:+ ($problem)}" \
  test -z "$problem"

# --- A batch folder without files --------------------------------------------
# Every converter stops there, and still closes its document.
app="$work/stopped"; mkdir "$app"
XDG_DATA_HOME="$app" "$program" "$here/fixtures/stop_after_batches/input" >/dev/null
for doc in $documents; do
  check "folder without files: $doc is well-formed" \
    xmllint --noout "$app/$doc" 2>/dev/null
done

# --- A readings file over 4 GiB ----------------------------------------------
# A sparse file: a 4 GiB hole, then one real reading. Its size taken modulo
# 4 GiB would leave the reading out. The coating converter holds the whole
# file in memory.
available=$(awk '/^MemAvailable:/ { print int($2 / 1048576) }' /proc/meminfo)
if [ $asan = 1 ]; then
  skip "readings over 4 GiB: too slow under AddressSanitizer"
elif [ "${available:-0}" -lt 6 ]; then
  skip "readings over 4 GiB: ${available:-?} GiB of memory available, 6 needed"
else
  batch="$work/huge-root/B1_HUGE"; mkdir -p "$batch"
  printf 'gageSN: 7\nprobeType: Q\nunits: mils\nlabel: thick\n' >"$batch/header.txt"
  printf 'set_no,value_no,count\n0,0,1\n' >"$batch/statistics.txt"
  printf 'set_no,index,timestamp,thick,status\n' >"$batch/readings.txt"
  if truncate -s 4294967296 "$batch/readings.txt" 2>/dev/null &&
     [ "$(stat -c %b "$batch/readings.txt")" -lt 2048 ]; then
    printf '\n0,4242,2020-01-01 00:00:00,7.25,ok\n' >>"$batch/readings.txt"
    app="$work/huge"; mkdir "$app"
    XDG_DATA_HOME="$app" "$program" "$work/huge-root" >/dev/null
    status=$?
    check "readings over 4 GiB: exit 0" test $status = 0
    check "readings over 4 GiB: the reading after the hole is written" \
      grep -q '^<value>7.250000</value>' "$app/download.4172.xml"
  else
    skip "readings over 4 GiB: this file system holds no sparse 4 GiB file"
  fi
  rm -rf "$work/huge-root"
fi

# --- Root paths ----------------------------------------------------------------
# A double quote is part of a Linux folder name. The folder its name is cut
# at holds another root, so a cut shows in the documents.
quoted="$work/q\"x/download"
mkdir -p "$work/q\"x"; cp -r "$work/link-root" "$quoted"
cp -r "$work/old-root" "$work/q"
app="$work/quoted"; mkdir "$app"
XDG_DATA_HOME="$app" "$program" "$quoted" >/dev/null
check "root with a double quote: that folder is converted" same_documents "$app" "$work/link-plain"

# No argument: the console is as ever, and one hint line goes to standard
# error.
app="$work/bare"; mkdir "$app"
XDG_DATA_HOME="$app" "$program" >"$app.out" 2>"$app.err"
status=$?
check "no argument: exit 255" test $status = 255
check "no argument: console unchanged" \
  test "$(cat "$app.out")" = "$(printf '[%s]\n[(null)]' "$program")"
check "no argument: one line on standard error" test "$(wc -l <"$app.err")" = 1
check "no argument: no document" test -z "$(ls "$app")"

exit $failed
