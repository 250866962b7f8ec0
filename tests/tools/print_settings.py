#!/usr/bin/python3
"""Prints the print and view settings of every worksheet, without the library.

Usage: print_settings.py FILE

One line per setting per worksheet substream (chart and macro substreams are
skipped): SETUP fields (paper, scale, fit, landscape, no-orientation flag),
margins, centring, gridlines and headings, header and footer texts, page-break
positions, the PANE fields and the frozen flag of WINDOW2. Written alike when
they mean the same: a missing margin as its default, no header and an empty one
as none, a scale outside 10..400 as 100, custom views (USERSVIEWBEGIN..END)
left out."""
import struct
import sys

import olefile

BOF, EOF = 0x0809, 0x000A
VIEW_BEGIN, VIEW_END = 0x01AA, 0x01AB
MARGINS = {0x26: "left", 0x27: "right", 0x28: "top", 0x29: "bottom"}
DEFAULT_MARGINS = {"left": 0.75, "right": 0.75, "top": 1.0, "bottom": 1.0}


def text(body, biff8):
    if not body:
        return ""
    if not biff8:
        return body[1:1 + body[0]].decode("cp1252", "replace")
    n = struct.unpack_from("<H", body, 0)[0]
    flags = body[2]
    raw = body[3:]
    return raw[:2 * n].decode("utf-16-le", "replace") if flags & 1 else raw[:n].decode("latin-1")


def main():
    ole = olefile.OleFileIO(sys.argv[1])
    data = ole.openstream("Workbook" if ole.exists("Workbook") else "Book").read()
    pos, depth, sheet, kind, biff8, in_view = 0, 0, -1, None, True, False
    out = []
    margins = {}
    while pos + 4 <= len(data):
        rid, size = struct.unpack_from("<HH", data, pos)
        body = data[pos + 4:pos + 4 + size]
        pos += 4 + size
        if rid == BOF:
            depth += 1
            version, dt = struct.unpack_from("<HH", body, 0)
            biff8 = version == 0x0600
            if depth == 1:
                kind = dt
                if dt == 0x10:
                    sheet += 1
            continue
        if rid == EOF:
            depth -= 1
            continue
        if depth != 1 or kind != 0x10:
            continue
        if rid in (VIEW_BEGIN, VIEW_END):
            in_view = rid == VIEW_BEGIN
            continue
        if in_view:
            continue
        tag = "sheet%d" % sheet
        if rid == 0xA1 and len(body) >= 12:
            paper, scale, _, fitw, fith, flags = struct.unpack_from("<6H", body, 0)
            nopls = flags & 0x04
            if not 10 <= scale <= 400:
                scale = 100
            out.append("%s setup paper=%d scale=%d fit=%dx%d landscape=%d" % (
                tag, 0 if nopls else paper, 100 if nopls else scale, fitw, fith,
                0 if (nopls or flags & 0x02) else 1))
            if len(body) >= 34:
                h, f = struct.unpack_from("<dd", body, 16)
                out.append("%s header/footer margins %.4f %.4f" % (tag, h, f))
        elif rid in MARGINS:
            margins.setdefault(sheet, {})[MARGINS[rid]] = struct.unpack_from("<d", body, 0)[0]
        elif rid in (0x83, 0x84):
            out.append("%s %s %d" % (tag, "hcenter" if rid == 0x83 else "vcenter", body[0]))
        elif rid in (0x2A, 0x2B):
            out.append("%s %s %d" % (tag, "headings" if rid == 0x2A else "gridlines", body[0]))
        elif rid in (0x14, 0x15):
            t = text(body, biff8)
            # Text before any section marker is the centre section.
            if t and not any(m in t.replace("&&", "") for m in ("&L", "&C", "&R")):
                t = "&C" + t
            if t:
                out.append("%s %s %r" % (tag, "header" if rid == 0x14 else "footer", t))
        elif rid in (0x1A, 0x1B):
            n = struct.unpack_from("<H", body, 0)[0]
            step = 6 if biff8 else 2
            marks = [struct.unpack_from("<H", body, 2 + i * step)[0] for i in range(min(n, (len(body) - 2) // step))]
            out.append("%s %s breaks %s" % (tag, "vertical" if rid == 0x1A else "horizontal", marks))
        elif rid == 0x41 and len(body) >= 9:
            out.append("%s pane %d %d %d %d %d" % ((tag,) + struct.unpack_from("<4HB", body, 0)))
        elif rid == 0x23E and len(body) >= 2:
            out.append("%s frozen %d" % (tag, 1 if struct.unpack_from("<H", body, 0)[0] & 0x08 else 0))
    for i in range(sheet + 1):
        for name, value in DEFAULT_MARGINS.items():
            out.append("sheet%d margin %s %.4f" % (i, name, margins.get(i, {}).get(name, value)))
    # Several break records of one kind count as one sorted list; an empty one as none.
    merged = {}
    rest = []
    for line in out:
        if " breaks " in line:
            key, marks = line.split(" breaks ")
            merged.setdefault(key, set()).update(eval(marks))
        else:
            rest.append(line)
    rest += ["%s breaks %s" % (k, sorted(v)) for k, v in merged.items() if v]
    print("\n".join(sorted(rest)))


if __name__ == "__main__":
    main()
