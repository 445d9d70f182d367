#!/bin/sh
# Prints the file names of the documents, one per line in converter order,
# as the usage text (USAGE.txt, the program's --help) names them; a unit
# test keeps that list equal to the family table.
here=$(cd "$(dirname "$0")" && pwd)
grep -o 'download\.[a-z0-9]*\.xml' "$here/../../USAGE.txt"
