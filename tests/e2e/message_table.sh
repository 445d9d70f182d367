#!/usr/bin/env bash
# The console messages of README.md's table, met on Linux: each case makes
# a root folder (or a root path state) that prints one message, checks the
# console holds the line, then checks the README table still lists it, so a
# change to a message fails here until the table follows. Linux build only;
# every case works as root too.
#   message_table.sh PROGRAM WORK_DIR
set -u
umask 022
program=$1 work=$2
readme="$(cd "$(dirname "$0")/../.." && pwd)/README.md"
rm -rf "$work"; mkdir -p "$work"
failed=0

# The "## Console messages" section of the README, up to the next section.
table=$(awk '/^## /{on = ($0 == "## Console messages")} on' "$readme")

make_batch() {  # make_batch ROOT NAME PROBE
  mkdir -p "$1/$2"
  printf 'gageSN: 7\nprobeType: %s\nunits: mils\nlabel: T\n' "$3" >"$1/$2/header.txt"
  printf 'set_no,value_no,count\n0,0,1\n' >"$1/$2/statistics.txt"
  printf 'set_no,index,timestamp,T\n0,1,2020-01-01 00:00:00,1.5\n' >"$1/$2/readings.txt"
}

# Root passes every permission check; without these capabilities it does not.
unprivileged=()
[ "$(id -u)" = 0 ] && unprivileged=(setpriv --bounding-set=-dac_override,-dac_read_search
                                    --inh-caps=-dac_override,-dac_read_search)

# Each setup gets $root (a path in the case's folder) and $app (the case's
# application-data folder); it may change $root and set $runner.
root_missing()    { :; }
root_is_file()    { : >"$root"; }
root_unreadable() { make_batch "$root" B1 Q; chmod 000 "$root"; runner=("${unprivileged[@]}"); }
root_link_loop()  { ln -s "$root.2" "$root"; ln -s "$root" "$root.2"; }
root_name_long()  { mkdir -p "$root"; root="$root/$(printf 'x%.0s' {1..300})/download"; }
no_header()       { make_batch "$root" B1 Q; rm "$root/B1/header.txt"; }
no_readings()     { make_batch "$root" B1 Q; rm "$root/B1/readings.txt"; }
no_statistics()   { make_batch "$root" B1 Q; rm "$root/B1/statistics.txt"; }
document_locked() {
  make_batch "$root" B1 Q
  mkdir -p "$app"; echo earlier >"$app/download.4172.xml"; chmod 444 "$app/download.4172.xml"
  runner=("${unprivileged[@]}")
}
readings_short()  {
  make_batch "$root" B1 Q
  printf 'set_no,index,timestamp,T\n0,1,2020-01-01 00:00:00\n' >"$root/B1/readings.txt"
}
no_set_column()   { make_batch "$root" B1 Q; printf 'value_no,count\n0,1\n' >"$root/B1/statistics.txt"; }
statistics() { make_batch "$root" B1 Q; printf "$1" >"$root/B1/statistics.txt"; }
no_value_column()  { statistics 'set_no,count\n0,1\n'; }
set_field_long()   { statistics 'set_no,value_no,count\n12345678901,0,1\n'; }
value_field_gone() { statistics 'set_no,value_no,count\n0\n'; }
set_field_gone()   { statistics 'set_no,value_no,count\n,,\n0,0,1\n'; }
readings_long()    {
  make_batch "$root" B1 Q
  printf 'set_no,index,timestamp,T\n0,1,2020-01-01 00:00:00,%s\n' "$(printf '%01100d' 1)" \
    >"$root/B1/readings.txt"
}
readings_folder()  { make_batch "$root" B1 Q; rm "$root/B1/readings.txt"; mkdir "$root/B1/readings.txt"; }
disk_full()        {
  make_batch "$root" B1 Q
  { echo 'set_no,index,timestamp,T'
    for i in $(seq 1 200); do echo "0,$i,2020-01-01 00:00:00,1.5"; done; } >"$root/B1/readings.txt"
  # Files may grow to 8 KB: the coating document does not fit.
  runner=(bash -c 'trap "" XFSZ; ulimit -f 8; exec "$@"' bash)
}

# run_case NAME SETUP EXPECTED [CODE]
# EXPECTED is the console line, @root@ standing for the root path. The
# README template is that line with "@root@/B1" as <batch> and a closing
# error number as N; the table row holding it must also hold CODE.
run_case() {
  local name=$1 setup=$2 expected=$3 code=${4-}
  local dir="$work/${name// /_}"
  mkdir -p "$dir"
  root="$dir/root" app="$dir/app" runner=()
  "$setup"
  local line=${expected//@root@/$root}
  local template=${expected//@root@\/B1/<batch>}
  template=$(sed -E 's/ error [0-9]+ $/ error N/; s/ +$//' <<<"$template")
  "${runner[@]}" env XDG_DATA_HOME="$app" "$program" "$root" >"$dir/out"
  [ -d "$dir/root" ] && chmod -R u+rwX "$dir/root"
  [ -e "$app" ] && chmod -R u+rwX "$app"
  local ok=1
  if ! grep -qxF -- "$line" "$dir/out"; then
    ok=0; echo "  console lacks: $line"
  fi
  # A row may list the other converters' names and codes apart from the
  # message: the row holds the text after "name code" and the name and code.
  local lead="" rest=$template
  if [[ $template =~ ^[A-Za-z0-9_]+\ [0-9]+: ]]; then lead=${template%%:*} rest=":${template#*:}"; fi
  if ! grep -F -- "$rest" <<<"$table" | grep -F -- "$lead" | grep -qF -- "$code"; then
    ok=0; echo "  README table lacks: $template${code:+ with $code}"
  fi
  if [ $ok = 1 ]; then echo "ok   $name"; else echo "FAIL $name"; failed=1; fi
}

run_case "root missing"        root_missing    'process4172 1006: FindFirstFile() error 2 '  '2 not found'
run_case "root is a file"      root_is_file    'processENV 1931: FindFirstFile() error 20 '  '20 not a folder'
run_case "root unreadable"     root_unreadable 'processWAL 2569: FindFirstFile() error 13 '  '13 permission denied'
run_case "root link loop"      root_link_loop  'process381 3404: FindFirstFile() error 40 '  '40 too many links'
run_case "root name too long"  root_name_long  'process4172 1006: FindFirstFile() error 36 ' '36 name too long'
run_case "header.txt missing"  no_header       'process4172 1087: cannot open output file @root@/B1/header.txt'
run_case "header.txt missing, other converter" no_header 'process381 3485: cannot open output file @root@/B1/header.txt'
run_case "readings.txt missing"   no_readings   'cannot open output file @root@/B1/readings.txt'
run_case "statistics.txt missing" no_statistics 'cannot open output file @root@/B1/statistics.txt'
run_case "document read-only"  document_locked 'cannot open output file download.4172.xml'
run_case "readings field missing" readings_short 'process4172 1676: parse_readings_record() error (thickness)'
run_case "statistics without set_no" no_set_column 'get_sets_list 448: set_no_field == -1'
run_case "statistics without value_no" no_value_column \
  'get_sets_list 455: value_no_field == -1 (this is expected on 1.00.xx Varnometer'
run_case "statistics field too long" set_field_long 'parse_statistics_record 216: strlen(field) >= len'
run_case "statistics set field unusable" set_field_long 'get_sets_list 466: parse_statistics_record() error (set_no)'
run_case "statistics value_no field missing" value_field_gone \
  'get_sets_list 474: parse_statistics_header() error (value_no)'
run_case "statistics value missing for a set" value_field_gone \
  'parse_statistics_data 336: parse_statistics_record() error '
run_case "statistics line without a set" set_field_gone \
  'parse_statistics_data 321: parse_statistics_record() error '
run_case "readings field too long" readings_long 'parse_readings_record 653: strlen(field) >= len'
run_case "readings.txt is a folder" readings_folder 'did not read entire readings'
run_case "document cannot be written" disk_full 'cannot write output file download.4172.xml'

exit $failed
