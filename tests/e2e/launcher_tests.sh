#!/usr/bin/env bash
# The drag-and-drop launcher under Wine, started as Explorer starts it:
#   cmd.exe /c ""<its folder>\Convert download folder.cmd" <folders>"
# each folder quoted only when it holds a space, and the launcher beside
# gauge2xml.exe in a folder whose name holds spaces, non-ASCII letters, "&",
# parentheses, "!" and "^". The first folder given must be converted as
# gauge2xml run directly on it converts it (same console output first, same
# documents, same exit status); the window must then wait at the pause
# prompt until a key arrives on standard input, and end.
#
#   launcher_tests.sh PROGRAM LAUNCHER RUN_COMMAND_LINE ROOT WORK_DIR
#
# Rows Wine cannot show. Started by Explorer on Windows, the launcher reads
# its folders from %CMDCMDLINE%, which Wine's cmd leaves empty (nor has it
# the substring forms of delayed expansion that reading uses), so under Wine
# it takes them from %1 and %2, as on Windows from an open Command Prompt.
# Hence no rows for:
#   - an unquoted folder holding "&", "^", ",", ";" or "=" (C:\a&b): cmd
#     splits or strips it before %1, and once the launcher returns runs the
#     part after "&", which the launcher's exit prevents;
#   - "%" in either path: Wine's cmd drops it from the /c line even inside
#     quotes, where Windows' cmd keeps it.
set -u
program=$1 launcher=$2 runner=$3 root=$4 work=$5
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine reads command lines and file names in the Unix code page.
export LC_ALL=C.UTF-8
here=$(cd "$(dirname "$0")" && pwd)
documents=$("$here/documents.sh")
failed=0
. "$here/checks.sh"

prefix=${WINEPREFIX:-$HOME/.wine}
appdata="$prefix/drive_c/users/$(whoami)/AppData/Roaming"
wine cmd /c exit >/dev/null 2>&1
mkdir -p "$appdata"
clear_documents() { for doc in $documents; do rm -f "$appdata/$doc"; done; }

# cmd finds labels and runs lines as written only with CR LF line ends.
plain_ascii_crlf() { LC_ALL=C perl -ne 'exit 1 unless /\A[\t\x20-\x7e]*\r\n\z/' "$1"; }
check "launcher is plain ASCII with CR LF line ends" plain_ascii_crlf "$launcher"

rm -rf "$work"; mkdir -p "$work"
tools="$work/tools & (1) !x^ Łódź 王"
mkdir -p "$tools"
cp "$program" "$tools/gauge2xml.exe"
cp "$launcher" "$tools/Convert download folder.cmd"
tools_win=$(winepath -w "$tools")

spaced="$work/download Łódź (2) & !y^ 王"
bare="$work/dł(1)!x"
# One batch only: its documents differ from the others'.
one="$work/one batch"
cp -r "$root" "$spaced"
cp -r "$root" "$bare"
mkdir "$one"; cp -r "$root/$(ls "$root" | head -1)" "$one/"
# A drive letter for the prefix: a drive's root ends in a backslash.
for drive in q r s t u v w x y; do [ -e "$prefix/dosdevices/$drive:" ] || break; done
ln -s "$bare" "$prefix/dosdevices/$drive:"
trap 'rm -f "$prefix/dosdevices/$drive:"; clear_documents' EXIT

# explorer_line LAUNCHER_FOLDER FOLDERS: what Explorer starts, in Windows paths
explorer_line() {
  printf 'C:\\windows\\system32\\cmd.exe /c ""%s\\Convert download folder.cmd" %s"' "$1" "$2"
}
explorer_arg() {  # the Windows path of $1, quoted only when it holds a space
  local path
  path=$(winepath -w "$1")
  case $path in *' '*) printf '"%s"' "$path" ;; *) printf '%s' "$path" ;; esac
}

ignored='others were ignored'
guidance='Drag the download folder onto this file'
# name | first folder | other folders, as Explorer writes them | note shown
rows=(
  "quoted folder with spaces, non-ASCII, & ( ) ! ^|$(explorer_arg "$spaced")||"
  "unquoted folder with non-ASCII, ( ) !|$(explorer_arg "$bare")||"
  "drive root|${drive^^}:\\||"
  "several folders: the first converted|$(explorer_arg "$spaced")|$(explorer_arg "$one") $(explorer_arg "$bare")|$ignored"
  "no folder (double-clicked)|||$guidance"
)

# run_waiting LINE OUTPUT: starts LINE with standard input held open, and
# sends a key only once the pause prompt is shown. Sets waited and status.
run_waiting() {
  local key="$work/key" pid i
  rm -f "$key"; mkfifo "$key"
  timeout 300 wine "$runner" "$1" <"$key" >"$2" 2>&1 &
  pid=$!
  exec 3>"$key"
  for i in $(seq 300); do
    grep -q 'Press any key' "$2" && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.2
  done
  # A launcher that does not wait for the key has ended by now.
  sleep 1
  waited=0
  kill -0 $pid 2>/dev/null && grep -q 'Press any key' "$2" && waited=1
  # In a subshell: a launcher already gone would make the write end this script.
  (printf '\r\n' >&3) 2>/dev/null
  exec 3>&-
  wait $pid
  status=$?
}

n=0
for row in "${rows[@]}"; do
  IFS='|' read -r name first others note <<<"$row"
  n=$((n + 1))
  out="$work/row$n"
  mkdir -p "$out/direct"
  problems=()

  clear_documents
  want_status=0
  : >"$out/direct/console"
  if [ -n "$first" ]; then
    # Now and then Wine ends a process it is starting with status 1 and no
    # output at all. The program's console always begins with its own path,
    # so an empty one means it never ran: the reference run goes again.
    for attempt in 1 2 3; do
      wine "$runner" "\"$tools_win\\gauge2xml.exe\" $first" >"$out/direct/console" 2>&1
      want_status=$?
      [ -s "$out/direct/console" ] && break
    done
    for doc in $documents; do
      [ -f "$appdata/$doc" ] && mv "$appdata/$doc" "$out/direct/"
    done
  fi

  clear_documents
  run_waiting "$(explorer_line "$tools_win" "$first${others:+ $others}")" "$out/console"
  [ $waited = 1 ] || problems+=("did not wait at the pause prompt")
  [ $status != 124 ] || problems+=("did not end after the key")
  [ $status = $want_status ] || problems+=("exit status $status, expected $want_status")
  cmp -s -n "$(stat -c %s "$out/direct/console")" "$out/direct/console" "$out/console" ||
    problems+=("console does not begin with the program's own")
  for doc in $documents; do
    if [ -f "$out/direct/$doc" ]; then
      cmp -s "$out/direct/$doc" "$appdata/$doc" || problems+=("$doc differs or is missing")
    elif [ -e "$appdata/$doc" ]; then
      problems+=("$doc written")
    fi
  done
  for text in "$ignored" "$guidance"; do
    grep -q "$text" "$out/console"; shown=$?
    [ "$text" = "$note" ]; wanted=$?
    [ $shown = $wanted ] || problems+=("\"$text\" $([ $shown = 0 ] && echo shown || echo missing)")
  done

  if [ ${#problems[@]} -eq 0 ]; then
    echo "ok   $name"
  else
    failed=1
    echo "FAIL $name: ${problems[*]}"
    head -20 "$out/console" | awk '{ sub(/\r$/, ""); print "    " $0 }'
  fi
done

# Copied away from gauge2xml.exe (to the desktop, or opened inside the zip),
# it says so and waits.
alone="$work/desktop"
mkdir "$alone"
cp "$launcher" "$alone/Convert download folder.cmd"
clear_documents
run_waiting "$(explorer_line "$(winepath -w "$alone")" "$(explorer_arg "$spaced")")" "$work/alone"
says_so_and_waits() {
  [ $waited = 1 ] && [ $status = 1 ] && grep -q 'not found beside this file' "$work/alone" &&
    ! ls "$appdata" | grep -q '^download\..*\.xml$'
}
check "launcher away from gauge2xml.exe says so and waits" says_so_and_waits
exit $failed
