#!/usr/bin/python3
"""Column widths and row heights as xlrd reads them.

Usage: xlrd_sizes.py FILE

    col<TAB>SHEET<TAB>COL<TAB>WIDTH      (COLINFO width, 1/256 of a character)
    row<TAB>SHEET<TAB>ROW<TAB>HEIGHT     (ROW height in twips)

Sheets, columns and rows are 0-based. A file xlrd refuses prints the single
line error<TAB>EXCEPTION-CLASS.
"""
import sys

import xlrd


def main(path):
    try:
        book = xlrd.open_workbook(path, formatting_info=True)
    except Exception as exc:  # any refusal is part of the view
        print("error\t%s" % type(exc).__name__)
        return 0
    for s in range(book.nsheets):
        sheet = book.sheet_by_index(s)
        for c in sorted(sheet.colinfo_map):
            print("col\t%d\t%d\t%d" % (s, c, sheet.colinfo_map[c].width))
        for r in sorted(sheet.rowinfo_map):
            print("row\t%d\t%d\t%d" % (s, r, sheet.rowinfo_map[r].height))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
