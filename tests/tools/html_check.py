#!/usr/bin/env python3
"""Independent check of an HTML page: it must parse without a single parse
error (html5lib, strict), and in every table each row's cells, their colspans
and the rowspans reaching down from rows above must fill the table's columns
exactly (the count of <col> elements, else the widest row).

    html_check.py PAGE.htm [--dump]

Prints "ok" (and with --dump one line per row: the cells' texts separated by
" | ", each as colspan x rowspan:text when it spans) or the problems, one a line.
Exit status 0 when ok, 1 otherwise.
"""
import sys

import html5lib

NS = "{http://www.w3.org/1999/xhtml}"


def text_of(el):
    return "".join(el.itertext()).replace("\xa0", " ").strip()


def span(el, name):
    try:
        v = int(el.get(name, "1"))
    except ValueError:
        return None
    return v if v >= 1 else None


def check_table(table, problems, dump):
    cols = len(table.findall(NS + "col"))
    rows = []
    for part in list(table):
        if part.tag == NS + "tr":
            rows.append(part)
        elif part.tag in (NS + "tbody", NS + "thead", NS + "tfoot"):
            rows.extend(r for r in part if r.tag == NS + "tr")
    held = {}  # column -> rows still held by a rowspan from above
    widths = []
    for ri, tr in enumerate(rows):
        col = 0
        texts = []
        cells = [c for c in tr if c.tag in (NS + "td", NS + "th")]
        for cell in cells:
            while held.get(col, 0) > 0:
                col += 1
            cs, rs = span(cell, "colspan"), span(cell, "rowspan")
            if cs is None or rs is None:
                problems.append("row %d: bad span %r %r" % (ri + 1, cell.get("colspan"), cell.get("rowspan")))
                cs, rs = cs or 1, rs or 1
            for k in range(cs):
                if held.get(col + k, 0) > 0:
                    problems.append("row %d: a colspan runs into a rowspan at column %d" % (ri + 1, col + k + 1))
                held[col + k] = rs
            t = text_of(cell)
            texts.append(t if cs == 1 and rs == 1 else "%dx%d:%s" % (cs, rs, t))
            col += cs
        while held.get(col, 0) > 0:
            col += 1
        widths.append(col)
        if cols and col != cols:
            problems.append("row %d fills %d of %d columns" % (ri + 1, col, cols))
        if dump:
            print(" | ".join(texts))
        for k in list(held):
            held[k] -= 1
    if not cols and widths and min(widths) != max(widths):
        problems.append("rows fill %d to %d columns" % (min(widths), max(widths)))
    for k, left in held.items():
        if left > 0:
            problems.append("a rowspan at column %d runs %d rows past the table" % (k + 1, left))


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    dump = "--dump" in sys.argv[2:]
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    parser = html5lib.HTMLParser(tree=html5lib.getTreeBuilder("etree"), strict=False)
    doc = parser.parse(data)
    problems = ["parse error at %s: %s %s" % (pos, code, args or "") for pos, code, args in parser.errors]
    if parser.documentEncoding not in ("windows-1252",):
        problems.append("page decoded as %s" % parser.documentEncoding)
    for table in doc.iter(NS + "table"):
        check_table(table, problems, dump)
    if problems:
        for p in problems:
            print(p)
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
