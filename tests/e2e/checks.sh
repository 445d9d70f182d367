# What the end-to-end scripts check with; sourced after they set `failed`
# (0) and `documents` (the document names).

check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then echo "ok   $name"; else echo "FAIL $name"; failed=1; fi
}
skip() { echo "skip $*"; }

has_temporary_file() { ls -a "$1" | grep -q '\.tmp$'; }
no_temporary_files() { ! has_temporary_file "$1"; }

# same_documents DIR_A DIR_B [DOCUMENT...]: byte-equal documents (all four
# by default), each present in both.
same_documents() {
  local a=$1 b=$2 doc; shift 2
  for doc in ${@:-$documents}; do
    [ -f "$a/$doc" ] && cmp -s "$a/$doc" "$b/$doc" || return 1
  done
}

# windows_path PATH: PATH in Windows form. winepath may come back empty when
# Wine is slow to answer under load, so it is asked again.
windows_path() {
  local try path
  for try in 1 2 3 4 5; do
    path=$(winepath -w "$1" 2>/dev/null)
    [ -n "$path" ] && { printf '%s\n' "$path"; return 0; }
    sleep 1
  done
  return 1
}
