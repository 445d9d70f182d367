#!/usr/bin/env bash
# The Windows program under Wine, with the roaming application-data folder
# named outside the ANSI code page (1252 here): the four documents must
# land in that folder, byte for byte as in a folder with a plain name,
# both when they are new and when they replace earlier ones, and the
# closing summary must name it.
#
#   wine_tests.sh PROGRAM ROOT WORK_DIR
#
# The folder is set in the registry of $WINEPREFIX and restored at the end.
set -u
program=$1 root=$2 work=$3
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine reads command lines and file names in the Unix code page; the Windows
# code page stays 1252 under this locale.
export LC_ALL=C.UTF-8
documents=$("$(dirname "$0")/documents.sh")
explorer='HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Explorer'

rm -rf "$work"; mkdir -p "$work"
wine cmd /c exit >/dev/null 2>&1
for key in 'User Shell Folders' 'Shell Folders'; do
  wine reg export "$explorer\\$key" "$work/$key.reg" /y >/dev/null 2>&1 ||
    { echo "FAIL cannot save the registry key $key"; exit 1; }
done
restore() {
  for key in 'User Shell Folders' 'Shell Folders'; do
    wine reg import "$work/$key.reg" >/dev/null 2>&1 || echo "FAIL registry key $key not restored"
  done
}
trap restore EXIT

work_win=$(winepath -w "$work")
# Points AppData at "<work>\<name>\Roaming". The .reg file is UTF-16, so the
# name reaches the registry whatever the Unix code page.
set_appdata() {
  local value=${work_win//\\/\\\\}\\\\$1\\\\Roaming
  {
    printf 'Windows Registry Editor Version 5.00\r\n\r\n'
    printf '[%s\\User Shell Folders]\r\n"AppData"="%s"\r\n\r\n' "$explorer" "$value"
    printf '[%s\\Shell Folders]\r\n"AppData"="%s"\r\n' "$explorer" "$value"
  } | iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } >"$work/appdata.reg"
  wine reg import "$work/appdata.reg" >/dev/null 2>&1
}

root_win=$(winepath -w "$root")
failed=0
reference=
for name in plain 'Łukasz' '王小明'; do
  set_appdata "$name" || { echo "FAIL $name: registry not set"; failed=1; continue; }
  folder="$work/$name/Roaming"
  problems=()
  for pass in new replaced; do
    if [ $pass = replaced ]; then
      for doc in $documents; do echo old >"$folder/$doc"; done
      # Left by a run that is gone: removed, never mistaken for a document.
      echo stale >"$folder/download.4172.xml.4000000000.tmp"
    fi
    out=$work/$name.$pass
    mkdir -p "$out"
    wine "$program" "$root_win" >"$out/stdout" 2>"$work/$name.$pass.stderr"
    [ $? = 0 ] || problems+=("$pass: exit status")
    # The summary names the folder in UTF-8, whatever the code page.
    tr -d '\r' <"$work/$name.$pass.stderr" |
      grep -qxF "gauge2xml: documents folder $(winepath -w "$folder")" ||
      problems+=("$pass: the summary does not name the folder")
    for doc in $documents; do
      [ -f "$folder/$doc" ] && cp "$folder/$doc" "$out/" || problems+=("$pass: $doc missing")
    done
    ls "$folder" | grep -qi '\.tmp$' && problems+=("$pass: temporary file left")
    # The first run, into the plain folder, is what every other must match.
    [ -n "$reference" ] || reference=$out
    diff -rq "$reference" "$out" >/dev/null || problems+=("$pass: console or documents differ from the plain folder's")
  done
  if [ ${#problems[@]} -eq 0 ]; then
    echo "ok   AppData in $name"
  else
    failed=1
    echo "FAIL AppData in $name: ${problems[*]}"
  fi
done
exit $failed
