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
