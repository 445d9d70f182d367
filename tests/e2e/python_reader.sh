#!/usr/bin/env bash
# The Python reader shown in README.md, run as it stands there on every
# fixture document: it must read each one whole (as many batch and reading
# elements as the document holds). The users' README must hold the same
# lines, and ElementTree must still reject a document as written, which is
# why the reader drops line 2.
#   python_reader.sh FIXTURES_DIR WORK_DIR
set -u
fixtures=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"; mkdir -p "$work"
reader="$work/read_download.py"
awk '/^```python$/ { inside = 1; next } /^```$/ { inside = 0 } inside' \
  "$here/../../README.md" >"$reader"

docs=()
for doc in "$fixtures"/*/expected/download.*.xml; do
  # A document the run left as the fixture had it before is not the
  # program's.
  before="${doc%/expected/*}/before/${doc##*/}"
  [ -f "$before" ] && cmp -s "$before" "$doc" && continue
  docs+=("$doc")
done

# One interpreter runs the reader on every document, as its own script.
python3 - "$reader" "$here/../../docs/README.txt" "${docs[@]}" <<'PY'
import contextlib, io, re, runpy, sys
import xml.etree.ElementTree as ET

reader, users_readme, docs = sys.argv[1], sys.argv[2], sys.argv[3:]
failed = False

def fail(message):
    global failed
    print("FAIL", message)
    failed = True

code = open(reader, encoding="utf-8").read()
if not code.strip():
    fail("README.md holds no python block")
if code not in open(users_readme, encoding="utf-8").read().replace("\r\n", "\n"):
    fail("docs/README.txt does not hold the reader of README.md")
if not docs:
    fail("no fixture document to read")

for doc in docs:
    out = io.StringIO()
    sys.argv = [reader, doc]
    try:
        with contextlib.redirect_stdout(out):
            runpy.run_path(reader, run_name="__main__")
    except Exception as e:
        fail(f"{doc}: {type(e).__name__}: {e}")
        continue
    raw = open(doc, "rb").read()
    want = (raw.count(b"<batch>"), raw.count(b"<reading "))
    lines = out.getvalue().splitlines()
    got = (len(lines), sum(int(line.rsplit(" ", 1)[1]) for line in lines))
    if got != want:
        fail(f"{doc}: read {got[0]} batches, {got[1]} readings; it holds {want[0]}, {want[1]}")

# The reason for dropping line 2: as written, ElementTree rejects it there.
if docs:
    try:
        ET.parse(docs[0])
        fail(f"ElementTree reads {docs[0]} as written: the README is out of date")
    except ET.ParseError as e:
        if e.position[0] != 2:
            fail(f"ElementTree: {e}")

if not failed:
    print(f"the README's Python reader reads all {len(docs)} fixture documents")
sys.exit(1 if failed else 0)
PY
