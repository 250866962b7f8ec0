#!/usr/bin/env python3
"""xlrd's view of a workbook's defined names, one line per name in record order:
name, scope (-1 workbook, else the 0-based sheet), hidden, built-in, and the
text xlrd gives the name's formula ("?" when it cannot evaluate it)."""
import sys

import xlrd


def main(path):
    book = xlrd.open_workbook(path, on_demand=False)
    for n in book.name_obj_list:
        text = n.result.text if n.result is not None else "?"
        print("%s\t%d\t%d\t%d\t%s" % (n.name, n.scope, n.hidden, n.builtin, text))


if __name__ == "__main__":
    main(sys.argv[1])
