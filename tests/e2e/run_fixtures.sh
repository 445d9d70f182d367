#!/usr/bin/env bash
# Runs the program on every end-to-end fixture and compares its console
# output, exit status and documents with the fixture's expected files.
#
#   run_fixtures.sh native|wine PROGRAM FIXTURES_DIR WORK_DIR [--update] [NAME...]
#
# A fixture folder holds:
#   input/              the root folder given to the program
#   args                optional: NONE (no argument), EMPTY (an empty argument),
#                       MISSING (a root that does not exist), QUOTE (the input
#                       path with a trailing ") or OPTION <text> (<text> as
#                       the one argument)
#   systems             optional: the modes the fixture holds for (native,
#                       wine), where the systems differ by design
#   before/             optional: documents present before the run
#   expected/stdout.txt console output; ROOT stands for the root path given,
#                       [PROGRAM] for the program path line
#   expected/stdout.wine.txt  optional, where Windows' error numbers differ
#   expected/exit       optional exit status (default 0)
#   expected/download.*.xml   the documents; one not listed must not exist
# --update rewrites the expected files from this run (native only).
set -u
mode=$1 program=$2 fixtures=$3 work=$4
shift 4
update=0
if [ "${1:-}" = "--update" ]; then update=1; shift; fi
documents=$("$(dirname "$0")/documents.sh" | tr '\n' ' ')
. "$(dirname "$0")/checks.sh"

if [ "$mode" = wine ]; then
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  prefix=${WINEPREFIX:-$HOME/.wine}
  appdata="$prefix/drive_c/users/$(whoami)/AppData/Roaming"
  # The first start sets up the prefix and its user folders.
  wine cmd /c exit >/dev/null 2>&1
  mkdir -p "$appdata"
fi

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for dir in "$fixtures"/*/; do names+=("$(basename "$dir")"); done
fi

failed=0
for name in "${names[@]}"; do
  fixture="$fixtures/$name"
  if [ -f "$fixture/systems" ] && ! grep -qw "$mode" "$fixture/systems"; then
    echo "skip $name (not on $mode)"
    continue
  fi
  out="$work/$name"
  rm -rf "$out"; mkdir -p "$out"
  if [ "$mode" = native ]; then
    appdata="$out/appdata"
    mkdir -p "$appdata"
  else
    for doc in $documents; do rm -f "$appdata/$doc"; done
  fi
  [ -d "$fixture/before" ] && cp "$fixture/before/"* "$appdata/"

  root="$fixture/input"
  kind=$(cat "$fixture/args" 2>/dev/null || echo NORMAL)
  case "$kind" in
    MISSING) root="$out/no such folder" ;;
  esac
  root_arg=$root
  [ "$mode" = wine ] && root_arg=$(windows_path "$root")
  [ "$kind" = QUOTE ] && root_arg="$root_arg\""
  case "$kind" in OPTION\ *) root_arg=${kind#OPTION } ;; EMPTY) root_arg="" ;; esac
  if [ "$kind" = NONE ]; then
    args=()
  else
    args=("$root_arg")
  fi

  if [ "$mode" = native ]; then
    XDG_DATA_HOME="$appdata" "$program" "${args[@]}" >"$out/stdout.raw" 2>"$out/stderr"
  else
    wine "$program" "${args[@]}" >"$out/stdout.raw" 2>"$out/stderr"
  fi
  status=$?
  # Console line ends and paths are normalised; documents are compared raw.
  root_shown=${root_arg%\"}
  # An option is no path: nothing in the output stands for it.
  case "$kind" in OPTION\ *|EMPTY) root_shown=$'\001' ;; esac
  ROOT_SHOWN=$root_shown perl -pe '
      BEGIN { $r = $ENV{ROOT_SHOWN}; }
      s/\r\n/\n/;
      $_ = "[PROGRAM]\n" if $. == 1 && /^\[/;
      s/\Q$r\E/ROOT/g;
  ' "$out/stdout.raw" >"$out/stdout.txt"
  [ "$mode" = wine ] && perl -pi -e 's/\\/\//g if /ROOT/' "$out/stdout.txt"

  expected="$fixture/expected"
  if [ $update = 1 ]; then
    rm -rf "$expected"; mkdir -p "$expected"
    cp "$out/stdout.txt" "$expected/stdout.txt"
    [ $status != 0 ] && echo $status >"$expected/exit"
    for doc in $documents; do
      [ -f "$appdata/$doc" ] && cp "$appdata/$doc" "$expected/$doc"
    done
    echo "updated $name"
    continue
  fi

  problems=()
  want_stdout="$expected/stdout.txt"
  [ "$mode" = wine ] && [ -f "$expected/stdout.wine.txt" ] && want_stdout="$expected/stdout.wine.txt"
  cmp -s "$want_stdout" "$out/stdout.txt" || problems+=("console output")
  want_status=$(cat "$expected/exit" 2>/dev/null || echo 0)
  [ "$status" = "$want_status" ] || problems+=("exit status $status, expected $want_status")
  for doc in $documents; do
    if [ -f "$expected/$doc" ]; then
      cmp -s "$expected/$doc" "$appdata/$doc" || problems+=("$doc")
    elif [ -f "$fixture/before/$doc" ]; then
      cmp -s "$fixture/before/$doc" "$appdata/$doc" || problems+=("$doc changed")
    elif [ -e "$appdata/$doc" ]; then
      problems+=("$doc should not exist")
    fi
  done
  ls "$appdata" | grep -q '\.tmp$' && problems+=("temporary file left")
  if [ ${#problems[@]} -eq 0 ]; then
    echo "ok   $name"
  else
    failed=1
    echo "FAIL $name: ${problems[*]}"
    diff -u "$want_stdout" "$out/stdout.txt" | head -20
    for doc in $documents; do
      [ -f "$expected/$doc" ] && [ -f "$appdata/$doc" ] &&
        diff -u "$expected/$doc" "$appdata/$doc" | head -20
    done
  fi
done
exit $failed
