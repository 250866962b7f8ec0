#!/usr/bin/env python3
"""Print the hyperlinks xlrd reads from an .xls file, one line per link."""
import sys

import xlrd


def main():
    book = xlrd.open_workbook(sys.argv[1])
    for sheet in book.sheets():
        for h in sheet.hyperlink_list:
            fields = [sheet.name, h.frowx, h.lrowx, h.fcolx, h.lcolx, h.type,
                      h.url_or_path, h.desc, h.target, h.textmark, h.quicktip]
            print("|".join("" if f is None else str(f) for f in fields))


if __name__ == "__main__":
    main()
