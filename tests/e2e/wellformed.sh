#!/usr/bin/env bash
# Every document must parse as XML and be valid against its schema in docs/
# (download.4172.xml against docs/download.4172.xsd, and so on): those of
# the fixtures, those of a root whose run stops at an empty batch folder,
# and those written for generated inputs whose values hold any printable
# ASCII (& < > " '), and, in every other root, any byte at all
# (Windows-1252 text, broken or valid UTF-8, control bytes), folder names
# included.
#   wellformed.sh PROGRAM FIXTURES_DIR WORK_DIR [COUNT]
set -u
program=$1 fixtures=$2 work=$3 count=${4:-200}
here=$(cd "$(dirname "$0")" && pwd)
schemas="$here/../../docs"
rm -rf "$work"; mkdir -p "$work"
failed=0

# xmllint warns about line 2 (a colon in the stylesheet instruction's
# target) on every document; only its exit status counts.
check_doc() {
  local name=${1##*/}
  if ! xmllint --noout --schema "$schemas/${name%.xml}.xsd" "$1" 2>"$work/xmllint.err"; then
    echo "FAIL not well-formed or not valid: $1"
    grep -v -e xmlParsePITarget -e 'colons are forbidden' -e '^<?xml: ' -e '^ *^$' \
      "$work/xmllint.err" | head -5
    failed=1
  fi
}

for doc in "$fixtures"/*/expected/download.*.xml; do
  # A document the run left as the fixture had it before is not the
  # program's.
  before="${doc%/expected/*}/before/${doc##*/}"
  [ -f "$before" ] && cmp -s "$before" "$doc" && continue
  check_doc "$doc"
done

# The sample with an empty folder named like a batch folder among its batch
# folders: every converter stops there, and its document still closes.
stopped="$work/stopped"
cp -r "$here/../../examples/download" "$stopped"
mkdir "$stopped/B0025"
XDG_DATA_HOME="$stopped.app" "$program" "$stopped" >/dev/null
for doc in $("$here/documents.sh"); do check_doc "$stopped.app/$doc"; done

# Generated roots: one batch folder of each family per root, values drawn
# from the whole printable ASCII range.
perl - "$work" "$count" <<'PERL'
use strict;
my ($work, $count) = @ARGV;
srand(4172);
my $any_byte = 0;
# Printable ASCII, or every byte but NUL and the line and field separators.
sub junk {
  my $n = shift;
  return join '', map { chr(32 + int(rand(95))) } 1 .. $n unless $any_byte;
  join '', map { my $c; do { $c = 1 + int(rand(255)) } while ($c == 10 || $c == 13 || $c == 44 || $c == 26); chr($c) } 1 .. $n;
}
sub value { my $v = junk(1 + int(rand(12))); $v =~ s/,/;/g; $v }
sub write_file { my ($p, $t) = @_; open my $f, '>', $p or die "$p: $!"; print $f $t; close $f }
for my $i (1 .. $count) {
  $any_byte = $i % 2;
  my $root = "$work/root$i";
  mkdir $root;
  for my $probe ('Q', 'ENV', 'WAL-C', '381-B') {
    my $name = 'B' . $probe . '_' . int(rand(100));
    $name .= junk(3) =~ tr{/\\:*?"<>|}{}dr;
    mkdir "$root/$name" or next;
    my $units = (qw(mils microns mm inch F), value())[int(rand(6))];
    my $defn = 'PA2_data<PA2MAX>' . value() . '<PA2MIN>' . value() . '<PA2READ>' . value() . '<';
    write_file("$root/$name/header.txt", join '', map { "$_\n" }
      "gageSN: " . junk(8), "probeType: $probe", "probeSN: " . junk(6), "units: $units",
      "cal_name: " . junk(10), "timestamp: " . junk(19), "label: T,U",
      "values_per_reading: 2", "batch_defn: " . (rand() < 0.5 ? $defn : junk(10)));
    my @sets = (0, 1 + int(rand(3)));
    write_file("$root/$name/statistics.txt", "set_no,value_no,count,min,max,mean,stddev\n" .
      join('', map { "$_,0," . join(',', map { value() } 1 .. 5) . "\n" } @sets));
    my $r = "set_no,index,timestamp,T,U,status,Ta,Ts,RH,Td,Ts-Td\n";
    for my $s (@sets) {
      for my $k (1 .. 3) {
        $r .= join(',', $s, $k, map { value() } 1 .. 9) . "\n";
      }
    }
    write_file("$root/$name/readings.txt", $r);
  }
}
PERL

for root in "$work"/root*; do
  app="$root.app"
  XDG_DATA_HOME="$app" "$program" "$root" >/dev/null
  for doc in "$app"/download.*.xml; do check_doc "$doc"; done
done
[ $failed = 0 ] && echo "all documents well-formed and valid"
exit $failed
