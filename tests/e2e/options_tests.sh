#!/usr/bin/env bash
# The command line as users meet it: options, warnings and the closing
# summary on standard error, the exit status, and which documents a run
# changes. Standard output is the console contract: with any option it is
# what the same run prints without one.
#
#   options_tests.sh native|wine PROGRAM SAMPLE WORK_DIR
#
# Under Wine the documents go to the prefix's roaming AppData, so the rows
# run one at a time and nothing else may use the prefix meanwhile.
set -u
mode=$1 program=$2 sample=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
documents=$("$here/documents.sh")
failed=0
. "$here/checks.sh"

rm -rf "$work"; mkdir -p "$work/empty" "$work/data"
cp -R "$sample" "$work/--help"
echo "not a folder" >"$work/a file"
if [ "$mode" = wine ]; then
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  wine cmd /c exit >/dev/null 2>&1
  appdata="${WINEPREFIX:-$HOME/.wine}/drive_c/users/$(whoami)/AppData/Roaming"
  native_path() { windows_path "$1"; }
else
  appdata="$work/data"
  native_path() { printf '%s\n' "$1"; }
fi
mkdir -p "$appdata"

# run NAME ARG...: runs the program in $work on ARGs (a leading @ marks a path
# below $work, given in the system's form) with every document in the
# data folder set to "old"; leaves out/NAME/{stdout,stderr,status,changed}.
run() {
  local name=$1 arg args=() doc; shift
  for arg in "$@"; do
    case "$arg" in @*) args+=("$(native_path "$work/${arg#@}")") ;; *) args+=("$arg") ;; esac
  done
  for doc in $documents; do echo old >"$appdata/$doc"; done
  local out="$work/out/$name"
  mkdir -p "$out"
  if [ "$mode" = wine ]; then
    (cd "$work" && wine "$program" "${args[@]}" >"$out/stdout.raw" 2>"$out/stderr.raw")
    echo $? >"$out/status"
    tr -d '\r' <"$out/stdout.raw" | sed 1d >"$out/stdout"
    tr -d '\r' <"$out/stderr.raw" >"$out/stderr"
  else
    (cd "$work" && XDG_DATA_HOME="$appdata" "$program" "${args[@]}" >"$out/stdout.raw" \
      2>"$out/stderr")
    echo $? >"$out/status"
    sed 1d "$out/stdout.raw" >"$out/stdout"  # the program's own path
  fi
  : >"$out/changed"
  for doc in $documents; do
    [ "$(cat "$appdata/$doc" 2>/dev/null)" = old ] || echo "$doc" >>"$out/changed"
  done
}

status_is() { [ "$(cat "$work/out/$1/status")" = "$2" ]; }
same_stdout() { cmp -s "$work/out/$1/stdout" "$work/out/$2/stdout"; }
stderr_has() { grep -qF -- "$2" "$work/out/$1/stderr"; }
stderr_empty() { [ ! -s "$work/out/$1/stderr" ]; }
changed() {  # changed NAME all|none
  local want=""
  [ "$2" = all ] && want=$(printf '%s\n' $documents)
  [ "$(cat "$work/out/$1/changed")" = "$want" ]
}

appdata_shown=$(native_path "$(cd "$appdata" && pwd -P)")

# The reference runs, without options.
cp -R "$sample" "$work/download-sample"
run sample @download-sample
mkdir -p "$work/sample-documents"
for doc in $documents; do cp "$appdata/$doc" "$work/sample-documents/"; done
run missing "@no such folder"
run empty @empty

check "sample: status 0, all four replaced" eval 'status_is sample 0 && changed sample all'
check "sample: the summary names the folder and each document's batches" \
  eval 'stderr_has sample "gauge2xml: documents folder $appdata_shown" &&
        stderr_has sample "download.4172.xml  replaced, 3 batches" &&
        stderr_has sample "download.381.xml   replaced, 1 batch"'
check "sample: nothing of the summary on standard output" \
  eval '! grep -q "gauge2xml:\|replaced" "$work/out/sample/stdout"'
check "missing root: status 0, no document changed, kept and why" \
  eval 'status_is missing 0 && changed missing none &&
        stderr_has missing "download.env.xml   kept: the download folder could not be read"'
check "empty root: status 0, all four replaced, the warning" \
  eval 'status_is empty 0 && changed empty all &&
        stderr_has empty "holds no batch folder: the documents now hold no batch"'

# --strict: 1 when something failed or the root held no batch folder.
run strict-sample --strict @download-sample
run strict-missing --strict "@no such folder"
run strict-empty @empty --strict
for row in "strict-sample sample 0 all" "strict-missing missing 1 none" \
    "strict-empty empty 1 all"; do
  set -- $row
  check "--strict, $2: status $3, standard output and documents as without it" \
    eval "status_is $1 $3 && same_stdout $1 $2 && changed $1 $4"
done

# --quiet leaves standard error empty; extra arguments are converted
# around, with a warning.
run quiet -q @download-sample
run quiet-long @empty --quiet
run extra @download-sample two three
check "--quiet: nothing on standard error, the same run" \
  eval 'stderr_empty quiet && stderr_empty quiet-long && same_stdout quiet sample &&
        changed quiet all && status_is quiet 0'
check "extra arguments: the first converted, a warning" \
  eval 'status_is extra 0 && same_stdout extra sample && changed extra all &&
        stderr_has extra "2 more arguments were ignored (put a path with spaces in double quotes)"'

# Usage errors touch nothing and print nothing on standard output.
run unknown --bogus @download-sample
run no-folder @download-sample -o
check "an unknown option: status 255, the hint, nothing changed" \
  eval 'status_is unknown 255 && [ ! -s "$work/out/unknown/stdout.raw" ] &&
        changed unknown none && stderr_has unknown "unknown option '"'"'--bogus'"'"'" &&
        stderr_has unknown "usage: gauge2xml"'
check "-o without a folder: status 255, nothing changed" \
  eval 'status_is no-folder 255 && changed no-folder none && stderr_has no-folder "usage:"'

# "--" ends the options: a folder named like one is converted.
run dashes -- --help
check "--: the folder --help converted" \
  eval 'status_is dashes 0 && changed dashes all && head -n 1 "$work/out/dashes/stdout" |
        grep -qxF "[--help]"'

# --output: the documents go there, created when missing; the data
# folder is left alone.
run output-new -o "@new/deeper" @download-sample
run output-again --output "@new/deeper" @download-sample
run output-file --strict --output "@a file" @download-sample
new_shown=$(native_path "$(cd "$work/new/deeper" 2>/dev/null && pwd -P)")
check "--output to a new folder: the documents there, the data folder untouched" \
  eval 'status_is output-new 0 && changed output-new none && same_stdout output-new sample &&
        stderr_has output-new "gauge2xml: documents folder $new_shown" &&
        same_documents "$work/new/deeper" "$work/sample-documents"'
check "--output to an existing folder: replaced there" \
  eval 'status_is output-again 0 && stderr_has output-again "download.4172.xml  replaced, 3 batches"'
check "--output to a file: each document reported, nothing changed, strict status 1" \
  eval 'status_is output-file 1 && changed output-file none &&
        [ "$(grep -c "^cannot open output file download" "$work/out/output-file/stdout")" = 4 ] &&
        stderr_has output-file "kept: it could not be opened for writing"'

# A closed or full standard error changes nothing else.
if [ "$mode" = native ]; then
  (cd "$work" && XDG_DATA_HOME="$appdata" "$program" --strict "$work/download-sample" >"$work/closed.out" 2>&-)
  closed=$?
  (cd "$work" && XDG_DATA_HOME="$appdata" "$program" --strict "$work/download-sample" >"$work/full.out" 2>/dev/full)
  full=$?
  check "standard error closed or full: the same run" \
    eval '[ $closed = 0 ] && [ $full = 0 ] && sed 1d "$work/closed.out" | cmp -s - "$work/out/sample/stdout" &&
          sed 1d "$work/full.out" | cmp -s - "$work/out/sample/stdout"'
fi

[ $failed = 0 ] && echo "the command line works as users expect"
exit $failed
