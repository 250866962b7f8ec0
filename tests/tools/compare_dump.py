#!/usr/bin/python3
"""Compares two cell dumps (the format of xlrd_dump.py) and shows where they differ.

Usage: compare_dump.py EXPECTED ACTUAL [--ignore-errors] [--quiet]

Sheet names and texts must be equal, numbers equal within a relative 1e-12.
--ignore-errors skips the error cells of EXPECTED; --quiet prints only the
summary line 'N cells, N equal, N differ, N missing, N extra'. Exits 0 when
nothing differs, is missing or is extra, 1 otherwise.
"""
import sys

SHOWN = 40  # differences listed before only the summary counts them


def read_dump(path):
    """(sheet names by index, {(sheet, row, col): (kind, value)})."""
    names, cells = {}, {}
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "sheet" and len(fields) >= 3:
                names[int(fields[1])] = fields[2]
            elif len(fields) >= 5 and fields[0] != "error":
                key = (int(fields[0]), int(fields[1]), int(fields[2]))
                cells[key] = (fields[3], "\t".join(fields[4:]))
    return names, cells


def equal(a, b):
    if a[0] != b[0]:
        return False
    if a[0] != "n":
        return a[1] == b[1]
    x, y = float(a[1]), float(b[1])
    return x == y or abs(x - y) <= 1e-12 * max(abs(x), abs(y))


def main(argv):
    files = [a for a in argv[1:] if not a.startswith("--")]
    if len(files) != 2:
        sys.exit("usage: compare_dump.py EXPECTED ACTUAL [--ignore-errors] [--quiet]")
    ignore_errors = "--ignore-errors" in argv
    quiet = "--quiet" in argv
    want_names, want = read_dump(files[0])
    got_names, got = read_dump(files[1])

    notes = []
    same = differ = missing = extra = 0
    for index, name in sorted(want_names.items()):
        if got_names.get(index) != name:
            differ += 1
            notes.append("sheet %d: expected name %r, got %r" % (index, name, got_names.get(index)))
    for key in sorted(want):
        expected = want[key]
        if ignore_errors and expected[0] == "e":
            continue
        actual = got.get(key)
        if actual is None:
            missing += 1
            notes.append("missing %s: expected %s %r" % (key, expected[0], expected[1][:60]))
        elif equal(expected, actual):
            same += 1
        else:
            differ += 1
            notes.append("differs %s: expected %s %r, got %s %r"
                         % (key, expected[0], expected[1][:60], actual[0], actual[1][:60]))
    for key in sorted(set(got) - set(want)):
        extra += 1
        notes.append("extra %s: %s %r" % (key, got[key][0], got[key][1][:60]))

    if not quiet:
        for note in notes[:SHOWN]:
            print(note)
    print("%d cells, %d equal, %d differ, %d missing, %d extra"
          % (same + differ + missing, same, differ, missing, extra))
    return 0 if differ == missing == extra == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
