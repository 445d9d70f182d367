#!/usr/bin/env bash
# The Windows program under Wine, stopped and run twice at once, in the
# prefix's own AppData folder:
# - a temporary file no run holds goes with the next run, whatever process
#   has its number now; one that a running conversion holds stays, and that
#   conversion still replaces its documents;
# - Ctrl-C twice in a row, typed in the console while the program writes,
#   leaves no temporary file.
#
#   wine_stop_tests.sh PROGRAM WORK_DIR
set -u
program=$1 work=$2
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$work"; mkdir -p "$work"; work=$(realpath "$work")
failed=0
check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then echo "ok   $name"; else echo "FAIL $name"; failed=1; fi
}

appdata=$(winepath -u "$(wine cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')")
mkdir -p "$appdata"
temporary_files() { ls "$appdata" | grep -i '^download\..*\.tmp$'; }
rm -f "$appdata"/download.*

# A root whose coating batch takes a while to write, and a small one.
write_root() {  # write_root ROOT LINES
  perl - "$@" <<'PERL'
use strict;
my ($root, $lines) = @ARGV;
mkdir $root; mkdir "$root/B1";
sub put { my ($p, $t) = @_; open my $f, '>', $p or die "$p: $!"; print $f $t; close $f }
put("$root/B1/header.txt", "gageSN: 7\r\nprobeType: Q\r\nunits: mils\r\nlabel: T\r\n");
put("$root/B1/statistics.txt", "set_no,value_no,count\r\n0,0,$lines\r\n");
open my $f, '>', "$root/B1/readings.txt" or die;
print $f "set_no,index,timestamp,T,status\r\n";
print $f "0,$_,2020-01-01 00:00:00,1.5,ok\r\n" for 1 .. $lines;
close $f;
PERL
}
write_root "$work/large" 1500000
write_root "$work/small" 10
large=$(winepath -w "$work/large") small=$(winepath -w "$work/small")
wine "$program" "$small" >/dev/null 2>&1

# Polls until the coating document's temporary file shows; prints its name.
wait_for_temp() {
  local i name
  for ((i = 0; i < 1000; i++)); do
    name=$(ls "$appdata" | grep -i '^download\.4172\.xml\.[0-9]*\.tmp$')
    [ -n "$name" ] && { echo "$name"; return 0; }
    sleep 0.01
  done
  return 1
}

# A conversion that holds its temporary files while a second run starts;
# beside them, a leftover named with the first one's process number.
wine "$program" "$large" >/dev/null 2>"$work/first.err" & first=$!
held=$(wait_for_temp)
pid=${held#download.4172.xml.}; pid=${pid%.tmp}
echo left >"$appdata/download.4172.xml.$pid.leftover.tmp"
wine "$program" "$small" >/dev/null 2>&1
check "leftover named after a live process: removed" test ! -e "$appdata/download.4172.xml.$pid.leftover.tmp"
wait "$first"
# Had the second run removed the files the first one held, the first could
# not have put them in place.
check "the conversion beside: its documents replaced" \
  test "$(tr -d '\r' <"$work/first.err" | grep -c ' replaced, ')" = 4
check "two runs at once: no temporary file" test -z "$(temporary_files)"

# Ctrl-C twice in a row, typed in a console, at a few moments of the write.
if command -v tmux >/dev/null; then
  for delay in 0 0.2 0.5; do
    status=$work/ctrl-c-$delay.status
    tmux new-session -d -s "g2x-stop-$$" -x 120 -y 30 \
      "wine '$program' '$large' >/dev/null 2>'$work/ctrl-c.err'; echo \$? >'$status'; sleep 1"
    wait_for_temp >/dev/null
    sleep "$delay"
    tmux send-keys -t "g2x-stop-$$" C-c 2>/dev/null
    sleep 0.002
    tmux send-keys -t "g2x-stop-$$" C-c 2>/dev/null
    for ((i = 0; i < 3000; i++)); do [ -s "$status" ] && break; sleep 0.01; done
    tmux kill-session -t "g2x-stop-$$" 2>/dev/null
    check "Ctrl-C twice at +${delay}s: ended" test -s "$status"
    check "Ctrl-C twice at +${delay}s: no temporary file" test -z "$(temporary_files)"
  done
else
  echo "FAIL tmux is not installed"; failed=1
fi
rm -f "$appdata"/download.*
exit $failed
