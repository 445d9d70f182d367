#!/bin/sh
# Prints the file names of the documents, one per line in converter order,
# as the family table in src/writers/families.cpp declares them.
here=$(cd "$(dirname "$0")" && pwd)
grep -o '"download\.[^"]*\.xml"' "$here/../../src/writers/families.cpp" | tr -d '"'
