#!/usr/bin/env python3
"""Writes a root of large batch folders, one a family given, in that order.

  large_root.py ROOT LINES FAMILY...

FAMILY is coating, wal, env or multilayer; each batch has LINES readings
lines in one set.
"""
import os
import sys

HEADERS = {
    "coating": "probeType: HB\nunits: microns\nlabel: Thickness\nbatch_defn: single\n",
    "wal": "probeType: WAL-M\nunits: mm\nlabel: Wall\nbatch_defn: wall\n",
    "env": "probeType: ENV\nunits: C\n",
    "multilayer": "probeType: 381-B\nunits: microns,mils\nlabel: Top,Base\n"
                  "values_per_reading: 2\n",
}
COLUMNS = {
    "coating": "Thickness,status",
    "wal": "Wall,status",
    "env": "Ta,Ts,RH,Td,Ts-Td",
    "multilayer": "Top,Base,status",
}


def values(family, i):
    v = 100 + i % 37
    if family == "env":
        return f"{v / 10:.1f},{v / 10 - 1.5:.1f},{40 + i % 50}.5,{v / 10 - 9:.1f},7.5"
    if family == "multilayer":
        return f"{v / 2:.1f},{v:.1f},"
    return f"{v}.{i % 10},"


def write_batch(folder, family, lines):
    os.makedirs(folder)
    with open(os.path.join(folder, "header.txt"), "w") as out:
        out.write("gageSN: 104233\n" + HEADERS[family] + "probeSN: 1\n"
                  "timestamp: 2026-03-16 15:30:00\n")
    with open(os.path.join(folder, "statistics.txt"), "w") as out:
        out.write("set_no,value_no,count\n0,0,%d\n" % lines)
    with open(os.path.join(folder, "readings.txt"), "w") as out:
        out.write("set_no,index,timestamp," + COLUMNS[family] + "\n")
        for i in range(lines):
            minute, second = divmod(i % 3600, 60)
            out.write(f"0,{i + 1},2026-03-16 {10 + i // 3600 % 10:02}:{minute:02}:{second:02},"
                      f"{values(family, i)}\n")


def main():
    root, lines = sys.argv[1], int(sys.argv[2])
    for n, family in enumerate(sys.argv[3:]):
        write_batch(os.path.join(root, "B%04d_%s" % (n + 1, family.upper())), family, lines)


main()
