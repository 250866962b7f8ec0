#!/usr/bin/env python3
"""cf_dv_fods.py FILE.fods

Prints a spreadsheet's conditional formats and data validations as a flat
.fods file holds them, in a form that does not depend on generated names:
each conditional format with its target ranges and its conditions (value,
base cell and the properties of the style applied, not the style's name),
each validation with its condition, flags and messages, followed by the
cells that use it (per column, the merged row runs). Two files with the same
conditional formats and validations print the same text."""
import sys
import xml.etree.ElementTree as ET

NS = {
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
    "calcext": "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0",
}


def q(prefix, name):
    return "{%s}%s" % (NS[prefix], name)


def short(tag):
    for p, uri in NS.items():
        if tag.startswith("{%s}" % uri):
            return p + ":" + tag[len(uri) + 2:]
    return tag


def attrs(el, skip=()):
    return " ".join("%s=%s" % (short(k), v) for k, v in sorted(el.attrib.items()) if short(k) not in skip)


def style_props(styles, name):
    st = styles.get(name)
    if st is None:
        return "style?"
    return "; ".join("%s[%s]" % (short(c.tag), attrs(c)) for c in st)


def cond_formats(root, styles):
    out = []
    for cf in root.iter(q("calcext", "conditional-format")):
        out.append("cf %s" % cf.get(q("calcext", "target-range-address")))
        for c in cf.iter():
            if c is cf:
                continue
            line = "  %s %s" % (short(c.tag), attrs(c, skip=("calcext:apply-style-name",)))
            style = c.get(q("calcext", "apply-style-name"))
            if style is not None:
                line += " style{%s}" % style_props(styles, style)
            out.append(line.rstrip())
    return out


def validations(root):
    sig = {}
    for v in root.iter(q("table", "content-validation")):
        parts = [attrs(v, skip=("table:name",))]
        for m in v:
            text = "/".join("".join(p.itertext()) for p in m.iter(q("text", "p")))
            parts.append("%s[%s] %s" % (short(m.tag), attrs(m), text))
        sig[v.get(q("table", "name"))] = " | ".join(parts)
    # cells: sheet -> signature -> column -> row runs
    used = {}
    for t in root.iter(q("table", "table")):
        sheet = t.get(q("table", "name"))
        row = 0
        for r in t.iter(q("table", "table-row")):
            nrows = int(r.get(q("table", "number-rows-repeated"), "1"))
            col = 0
            for c in r:
                if short(c.tag) not in ("table:table-cell", "table:covered-table-cell"):
                    continue
                ncols = int(c.get(q("table", "number-columns-repeated"), "1"))
                name = c.get(q("table", "content-validation-name"))
                if name is not None:
                    cols = used.setdefault((sheet, sig.get(name, "?" + name)), {})
                    for k in range(col, col + ncols):
                        cols.setdefault(k, []).append([row, row + nrows - 1])
                col += ncols
            row += nrows
    out = []
    for (sheet, s), cols in sorted(used.items()):
        out.append("dv %s: %s" % (sheet, s))
        for k in sorted(cols):
            runs = []
            for a, b in sorted(cols[k]):
                if runs and a <= runs[-1][1] + 1:
                    runs[-1][1] = max(runs[-1][1], b)
                else:
                    runs.append([a, b])
            out.append("  col %d rows %s" % (k, " ".join("%d-%d" % (a, b) for a, b in runs)))
    return out


def main():
    root = ET.parse(sys.argv[1]).getroot()
    styles = {}
    for st in root.iter(q("style", "style")):
        for key in (q("style", "name"), q("style", "display-name")):
            if st.get(key):
                styles[st.get(key)] = st
    for line in cond_formats(root, styles) + validations(root):
        print(line)


if __name__ == "__main__":
    main()
