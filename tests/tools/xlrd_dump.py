#!/usr/bin/python3
"""xlrd's view of a workbook, one line per sheet and per non-empty cell.

Usage: xlrd_dump.py FILE

    sheet<TAB>INDEX<TAB>NAME
    SHEET<TAB>ROW<TAB>COL<TAB>KIND<TAB>VALUE

Indexes are 0-based. KIND is s (text; backslash, tab, newline and carriage
return escaped as \\\\ \\t \\n \\r), n (number or date serial, Python repr of
the float), b (Boolean, 0 or 1) or e (error code). A file xlrd refuses prints
the single line error<TAB>EXCEPTION-CLASS.
"""
import sys

import xlrd

ESCAPES = str.maketrans({"\\": "\\\\", "\t": "\\t", "\n": "\\n", "\r": "\\r"})


def cell_text(cell):
    """(kind, value) of a cell, or None for an empty or blank one."""
    ctype = cell.ctype
    if ctype == xlrd.XL_CELL_TEXT:
        return "s", cell.value.translate(ESCAPES)
    if ctype in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
        return "n", repr(float(cell.value))
    if ctype == xlrd.XL_CELL_BOOLEAN:
        return "b", "1" if cell.value else "0"
    if ctype == xlrd.XL_CELL_ERROR:
        return "e", str(cell.value)
    return None


def dump(path, out):
    try:
        book = xlrd.open_workbook(path, formatting_info=False)
    except Exception as exc:  # any refusal is part of the view
        out.write("error\t%s\n" % type(exc).__name__)
        return
    for index in range(book.nsheets):
        sheet = book.sheet_by_index(index)
        out.write("sheet\t%d\t%s\n" % (index, sheet.name))
        for row in range(sheet.nrows):
            for col, cell in enumerate(sheet.row(row)):
                shown = cell_text(cell)
                if shown is not None:
                    out.write("%d\t%d\t%d\t%s\t%s\n" % ((index, row, col) + shown))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: xlrd_dump.py FILE")
    dump(sys.argv[1], sys.stdout)
