#!/usr/bin/python3
"""ods_annotations.py FILE.ods [PICTURE...]: the comments and pictures of an
.ods file's first table.

One line per annotation: "note ROW COL SHOWN LENGTH FIRST-20-CHARACTERS"
(0-based cell, shown true/false/-). One line per Pictures/ entry:
"picture EXT N" where N names the 1-based PICTURE file it equals, "N+" one
it begins with, or 0 for none."""
import re, sys, zipfile
import xml.etree.ElementTree as ET

NS = {
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
}
T = "{%s}" % NS["table"]
O = "{%s}" % NS["office"]

z = zipfile.ZipFile(sys.argv[1])
root = ET.fromstring(z.read("content.xml"))
table = root.find(".//table:table", NS)
row = 0
for r in table.iter(T + "table-row"):
    rrep = int(r.get(T + "number-rows-repeated", "1"))
    col = 0
    for c in r:
        if c.tag not in (T + "table-cell", T + "covered-table-cell"):
            continue
        crep = int(c.get(T + "number-columns-repeated", "1"))
        for a in c.findall(O + "annotation"):
            paras = ["".join(p.itertext()) for p in a.findall("text:p", NS)]
            text = "\n".join(paras)
            print("note", row, col, a.get(O + "display", "-"), len(text), text[:20].replace("\n", "|"))
        col += crep
    row += rrep

wanted = [open(p, "rb").read() for p in sys.argv[2:]]
for name in sorted(n for n in z.namelist() if n.startswith("Pictures/")):
    data = z.read(name)
    tag = "0"
    for i, w in enumerate(wanted, 1):
        if data == w:
            tag = str(i)
            break
        if data.startswith(w):
            tag = "%d+" % i
    print("picture", name.rsplit(".", 1)[-1], tag)
