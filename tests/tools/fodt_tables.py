#!/usr/bin/env python3
"""Independent view of the tables of a flat OpenDocument text (.fodt), as
LibreOffice Writer wrote it after reading a document.

    fodt_tables.py FILE.fodt

Prints the page of the first master page, then for every table one line per
cell that is not covered by a span:

    page w=TWIPS h=TWIPS ml=TWIPS mr=TWIPS mt=TWIPS mb=TWIPS orient=portrait|landscape
    table N
    R<row>C<col> <cols>x<rows> va=top|middle|bottom ha=start|center|end|justify bg=none|#rrggbb
        t=<edge> r=<edge> l=<edge> b=<edge> text=<text>[ font=<name> size=<pt> b=0|1 i=0|1 s=0|1
        u=none|single|double color=auto|#rrggbb]

(one line; rows and columns 1-based in the table's grid, covered cells
counted; an edge is "none" or "<style>:#rrggbb", and one shown as none
takes the opposite edge of the cell across it, since Writer keeps a shared
border on one cell only; the font part only for cells with text, from the
text's span or else its paragraph, the name in lower case). Texts keep line
breaks as \\n and tabs as \\t.
"""
import re
import sys
import xml.etree.ElementTree as ET

NS = {
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "fo": "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0",
    "svg": "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0",
}


def q(name):
    prefix, local = name.split(":")
    return "{%s}%s" % (NS[prefix], local)


def twips(length):
    m = re.fullmatch(r"(-?[0-9.]+)(in|cm|mm|pt)", length or "")
    if not m:
        return 0
    v = float(m.group(1))
    factor = {"in": 1440, "cm": 1440 / 2.54, "mm": 144 / 2.54, "pt": 20}[m.group(2)]
    return round(v * factor)


class Styles:
    def __init__(self, root):
        self.by_name = {}
        for container in root.iter():
            if container.tag in (q("office:styles"), q("office:automatic-styles")):
                for st in container:
                    if st.tag == q("style:style"):
                        self.by_name[(st.get(q("style:family")), st.get(q("style:name")))] = st
        self.fonts = {}
        for face in root.iter(q("style:font-face")):
            family = face.get(q("svg:font-family")) or face.get(q("style:name"))
            # A list of alternatives stands for a name that held ";".
            parts = [p.strip().strip("'\"") for p in family.split(",")]
            self.fonts[face.get(q("style:name"))] = "; ".join(parts)
        self.layouts = {pl.get(q("style:name")): pl for pl in root.iter(q("style:page-layout"))}

    def props(self, family, name, kind):
        """The properties of a style and its parents, the nearest winning."""
        out = {}
        chain = []
        while name and (family, name) in self.by_name and len(chain) < 20:
            st = self.by_name[(family, name)]
            chain.append(st)
            name = st.get(q("style:parent-style-name"))
        for st in reversed(chain):
            for p in st.findall(q("style:" + kind)):
                out.update(p.attrib)
        return out


def edge(props, side):
    v = props.get(q("fo:border-" + side)) or props.get(q("fo:border")) or "none"
    if v == "none":
        return "none"
    parts = v.split()
    style = next((p for p in parts if p in ("solid", "double", "dashed", "dotted", "dash-dot", "dash-dot-dot",
                                            "fine-dashed", "groove", "ridge", "inset", "outset")), "solid")
    colour = next((p.lower() for p in parts if p.startswith("#")), "#000000")
    return "%s:%s" % (style, colour)


def text_of(el):
    out = []

    def walk(e):
        if e.text:
            out.append(e.text)
        for c in e:
            if c.tag == q("text:line-break"):
                out.append("\n")
            elif c.tag == q("text:tab"):
                out.append("\t")
            elif c.tag == q("text:s"):
                out.append(" " * int(c.get(q("text:c"), "1")))
            else:
                walk(c)
            if c.tail:
                out.append(c.tail)

    walk(el)
    return "".join(out)


def first_span(p):
    for s in p.iter(q("text:span")):
        if s.get(q("text:style-name")):
            return s.get(q("text:style-name"))
    return None


def cell_fields(styles, cell, r, c):
    cols = int(cell.get(q("table:number-columns-spanned"), "1"))
    rows = int(cell.get(q("table:number-rows-spanned"), "1"))
    cp = styles.props("table-cell", cell.get(q("table:style-name")), "table-cell-properties")
    paras = cell.findall(q("text:p"))
    text = "\n".join(text_of(p) for p in paras)
    pp = styles.props("paragraph", paras[0].get(q("text:style-name")), "paragraph-properties") if paras else {}
    align = pp.get(q("fo:text-align"), "start")
    align = {"left": "start", "right": "end"}.get(align, align)
    bg = cp.get(q("fo:background-color"), "transparent").lower()
    # Writer shows a run of spaces it read as spaces with six-per-em spaces between.
    text = text.replace("\u2006", "")
    f = dict(r=r, c=c, cols=cols, rows=rows, edges={s: edge(cp, s) for s in ("top", "right", "left", "bottom")})
    f["head"] = "va=%s ha=%s bg=%s" % ( # Writer writes an empty vertical alignment for top.
        cp.get(q("style:vertical-align"), "bottom") or "top", align,
        "none" if bg == "transparent" else bg)
    f["text"] = text.replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t")
    line = ""
    if text and paras:
        tp = styles.props("paragraph", paras[0].get(q("text:style-name")), "text-properties")
        span = first_span(paras[0])
        if span:
            tp.update(styles.props("text", span, "text-properties"))
        size = tp.get(q("fo:font-size"), "?").replace("pt", "")
        if re.fullmatch(r"[0-9.]+", size):
            size = ("%g" % float(size))
        u = tp.get(q("style:text-underline-style"), "none")
        if u != "none":
            u = "double" if tp.get(q("style:text-underline-type")) == "double" else "single"
        strike = tp.get(q("style:text-line-through-style"), "none") != "none"
        colour = tp.get(q("fo:color"), "auto").lower()
        font = tp.get(q("style:font-name"), "?")
        line += " font=%s size=%s b=%d i=%d s=%d u=%s color=%s" % (
            styles.fonts.get(font, font).lower(), size, tp.get(q("fo:font-weight")) == "bold",
            tp.get(q("fo:font-style")) == "italic", strike, u, colour)
    f["font"] = line
    return f


def print_table(cells):
    """Writer keeps a border two cells share on one of them; an edge shown
    as none takes the opposite edge of the cell across it."""
    cover = {}
    for f in cells:
        for dr in range(f["rows"]):
            for dc in range(f["cols"]):
                cover[(f["r"] + dr, f["c"] + dc)] = f
    across = {"top": (-1, 0, "bottom"), "bottom": (None, 0, "top"), "left": (0, -1, "right"),
              "right": (0, None, "left")}
    for f in cells:
        edges = {}
        for side, own in f["edges"].items():
            dr, dc, opposite = across[side]
            pos = (f["r"] + (f["rows"] if dr is None else dr), f["c"] + (f["cols"] if dc is None else dc))
            other = cover.get(pos)
            edges[side] = own if own != "none" or other is None else other["edges"][opposite]
        print("R%dC%d %dx%d %s t=%s r=%s l=%s b=%s text=%s%s" % (
            f["r"], f["c"], f["cols"], f["rows"], f["head"], edges["top"], edges["right"], edges["left"],
            edges["bottom"], f["text"], f["font"]))


def main():
    root = ET.parse(sys.argv[1]).getroot()
    styles = Styles(root)
    master = next(root.iter(q("style:master-page")), None)
    layout = styles.layouts.get(master.get(q("style:page-layout-name"))) if master is not None else None
    if layout is not None:
        p = layout.find(q("style:page-layout-properties"))
        print("page w=%d h=%d ml=%d mr=%d mt=%d mb=%d orient=%s" % (
            twips(p.get(q("fo:page-width"))), twips(p.get(q("fo:page-height"))),
            twips(p.get(q("fo:margin-left"))), twips(p.get(q("fo:margin-right"))),
            twips(p.get(q("fo:margin-top"))), twips(p.get(q("fo:margin-bottom"))),
            p.get(q("style:print-orientation"), "portrait")))
    body = root.find(q("office:body"))
    for n, table in enumerate(body.iter(q("table:table")), 1):
        print("table %d" % n)
        r = 0
        cells = []
        for row in table.iter(q("table:table-row")):
            r += 1
            c = 0
            for cell in row:
                if cell.tag == q("table:covered-table-cell"):
                    c += int(cell.get(q("table:number-columns-repeated"), "1"))
                elif cell.tag == q("table:table-cell"):
                    c += 1
                    cells.append(cell_fields(styles, cell, r, c))
                    c += int(cell.get(q("table:number-columns-repeated"), "1")) - 1
        print_table(cells)


if __name__ == "__main__":
    main()
