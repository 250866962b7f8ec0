#!/usr/bin/env python3
"""Holds a workbook exported from the people table (make_export_db.py) against
the database, read independently with sqlite3 and xlrd.

xlrd_export_check.py DB.sqlite OUT.xls ROWS_PER_SHEET

The export is grouped by country, city (their cells cleared in record rows),
with the header, title and record fonts, fills and number formats the
SqliteExport test sets. Checks every value, each column's number format, the
header and title texts, fonts, fills, outline levels and where the sheets
split. Prints "ok" or the first problems.
"""
import datetime
import sqlite3
import sys

import xlrd

BASE = datetime.datetime(1899, 12, 30)
HEADERS = ["Id #", "country", "city", "score", "amount", "active", "born", "seen"]
YELLOW, PALE_GREEN = (255, 255, 0), (204, 255, 204)


def serial(text):
    fmt = "%Y-%m-%d %H:%M:%S" if len(text) > 10 else "%Y-%m-%d"
    d = datetime.datetime.strptime(text, fmt) - BASE
    return d.days + d.seconds / 86400.0


def main():
    db_path, xls_path, per_sheet = sys.argv[1], sys.argv[2], int(sys.argv[3])
    rows = sqlite3.connect(db_path).execute("SELECT * FROM people ORDER BY rowid").fetchall()
    book = xlrd.open_workbook(xls_path, formatting_info=True)
    problems = []

    def problem(msg):
        if len(problems) < 20:
            problems.append(msg)

    def fmt_of(sheet, r, c):
        return book.format_map[book.xf_list[sheet.cell_xf_index(r, c)].format_key].format_str

    def font_of(sheet, r, c):
        f = book.font_list[book.xf_list[sheet.cell_xf_index(r, c)].font_index]
        return (f.name, f.height // 20, bool(f.bold))

    def fill_of(sheet, r, c):
        bg = book.xf_list[sheet.cell_xf_index(r, c)].background
        return book.colour_map.get(bg.pattern_colour_index) if bg.fill_pattern == 1 else None

    def level_of(sheet, r):
        info = sheet.rowinfo_map.get(r)
        return info.outline_level if info else 0

    sheets = iter(book.sheets())
    sheet = None
    r = 0
    on_sheet = 0
    open_values = [None, None]
    sheet_count = 0

    def new_sheet():
        nonlocal sheet, r, on_sheet, open_values, sheet_count
        sheet = next(sheets, None)
        sheet_count += 1
        if sheet is None:
            problem("sheet %d is missing" % sheet_count)
            return
        if sheet.name != "Sheet%d" % sheet_count:
            problem("sheet %d is named %r" % (sheet_count, sheet.name))
        for c, text in enumerate(HEADERS):
            if sheet.cell_value(0, c) != text:
                problem("%s header %d is %r" % (sheet.name, c, sheet.cell_value(0, c)))
            if font_of(sheet, 0, c) != ("Arial", 10, True) or fill_of(sheet, 0, c) != YELLOW:
                problem("%s header %d: font %s fill %s" % (sheet.name, c, font_of(sheet, 0, c), fill_of(sheet, 0, c)))
        r, on_sheet, open_values = 1, 0, [None, None]

    new_sheet()
    for rec in rows:
        if sheet is None:
            break
        key = [rec[1], rec[2]]
        first = next((i for i in range(2) if open_values[i] != key[i]), 2)
        titles = 2 - first
        if on_sheet > 0 and r + 1 + titles > per_sheet:
            if sheet.nrows != r:
                problem("%s has %d rows, expected %d" % (sheet.name, sheet.nrows, r))
            new_sheet()
            if sheet is None:
                break
            first, titles = 0, 2
        if r + titles >= sheet.nrows:
            problem("%s ends at row %d before the records do" % (sheet.name, sheet.nrows))
            break
        for g in range(first, 2):
            col = 1 + g
            if sheet.cell_value(r, col) != key[g]:
                problem("%s row %d title %r, expected %r" % (sheet.name, r + 1, sheet.cell_value(r, col), key[g]))
            if font_of(sheet, r, col) != ("Arial", 12, True):
                problem("%s row %d title font %s" % (sheet.name, r + 1, font_of(sheet, r, col)))
            for c in range(col, 8):
                if fill_of(sheet, r, c) != PALE_GREEN:
                    problem("%s row %d col %d title fill %s" % (sheet.name, r + 1, c, fill_of(sheet, r, c)))
            if level_of(sheet, r) != g:
                problem("%s row %d title level %d" % (sheet.name, r + 1, level_of(sheet, r)))
            open_values[g] = key[g]
            r += 1
        if level_of(sheet, r) != 2:
            problem("%s row %d record level %d" % (sheet.name, r + 1, level_of(sheet, r)))
        rid, _, _, score, amount, active, born, seen = rec
        expect = [float(rid), "", "", score, amount,
                  None if active is None else ("True" if active else "False"),
                  None if born is None else serial(born), None if seen is None else serial(seen)]
        formats = ["General", None, None, "0.00 \\SEK", "#,##0.00", "General", "dd/MM/yyyy",
                   None if seen is None else ("dd/MM/yyyy h:mm AM/PM" if len(seen) > 10 else "dd/MM/yyyy")]
        for c in range(8):
            got = sheet.cell_value(r, c) if c < sheet.ncols else ""
            want = expect[c]
            if want is None:
                want = ""
            if got != want:
                problem("%s row %d col %d: %r, expected %r" % (sheet.name, r + 1, c, got, want))
            if c in (1, 2):
                continue
            if formats[c] is not None and fmt_of(sheet, r, c) != formats[c]:
                problem("%s row %d col %d format %r" % (sheet.name, r + 1, c, fmt_of(sheet, r, c)))
            if font_of(sheet, r, c) != ("Arial", 10, False) or fill_of(sheet, r, c) is not None:
                problem("%s row %d col %d font %s fill %s" % (sheet.name, r + 1, c, font_of(sheet, r, c),
                                                             fill_of(sheet, r, c)))
        r += 1
        on_sheet += 1
    if sheet is not None and sheet.nrows != r:
        problem("%s has %d rows, expected %d" % (sheet.name, sheet.nrows, r))
    if next(sheets, None) is not None:
        problem("more sheets than expected")
    print("\n".join(problems) if problems else "ok")


if __name__ == "__main__":
    main()
