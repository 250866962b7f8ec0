#!/usr/bin/python3
"""xlsx_charts.py BOOK.xlsx

Prints, per chart part of an .xlsx (xl/charts/chartN.xml, by N), one line:
the chart's plot types (<c:barChart>, <c:lineChart>, ... in order) and the
series formulas (<c:f>) in order. Used to hold two conversions of a workbook
by LibreOffice against each other."""
import re, sys, zipfile


def main(path):
    z = zipfile.ZipFile(path)
    parts = sorted((int(m.group(1)), n) for n in z.namelist() for m in [re.fullmatch(r"xl/charts/chart(\d+)\.xml", n)] if m)
    for number, name in parts:
        xml = z.read(name).decode("utf-8", "replace")
        types = re.findall(r"<c:(\w+Chart)>", xml)
        formulas = re.findall(r"<c:f>([^<]*)</c:f>", xml)
        print("chart %d: %s | %s" % (number, " ".join(types), " ; ".join(formulas)))


if __name__ == "__main__":
    main(sys.argv[1])
