#!/usr/bin/python3
"""escher_check.py ORIGINAL [SAVED]

Reads the drawing records of a BIFF8 workbook on its own (olefile and the
record layouts, nothing of the library): the picture store of MSODRAWINGGROUP
and, per sheet, the shapes of MSODRAWING with their OBJ, TXO and NOTE records.

With one file: checks its consistency (every container holds exactly its
children, record bodies of at most 8224 bytes, the DGG clusters cover every
shape id once). With two: checks the saved file and compares it with the
original: store entries (type, cRef, bytes) and the shapes a save keeps
(picture frames, comments, host controls): shape type, flags, properties,
anchor (a corner (c, 1024) equals (c + 1, 0); comments are placed anew and not
compared), ftCmo, comment text, author, cell, shown, and the OBJ sub-records of
the host controls a save keeps:
- check boxes (object type 11): ftCbls, ftCblsData, the link formula's tokens
  (ftCblsFmla), the label;
- picture controls (8): ftCf, ftPioGrbit, ftPictFmla with the 32-bit values at
  its offsets 4 and 9 cleared;
- list (18) and combo boxes (20): ftSbs, the tokens of ftSbsFmla, the list
  formula's tokens and the list data behind its block (ftLbsData);
- autofilter arrows (combo boxes with the ftCmo option 0x100): object id,
  options and cell; their sub-records are written anew (the defaults).
Formula tokens are compared as read, their block lengths and padding not.

What a save drops on purpose (not compared): group shapes and the shapes inside
nested groups, text boxes (object type 6), host controls other than the above
(buttons, option buttons, labels, spinners, scroll bars, group boxes,
edit boxes), validation drop-downs (list type 6), any other shape type, and
comments no NOTE names. Prints one line per problem; exit status 1 when there
is any."""
import struct, sys
import olefile

CHARTS = """Charts: every chart substream (BOF type 0x20 to its EOF, embedded after
its OBJ or a chart sheet's) is compared record by record, in order: ids and
bodies equal, except the formula of a series reference (BRAI: its first 6
bytes are compared) and the drawing and shape ids of a chart's own drawing
(its Dg and Sp atoms), which a save takes anew: those must be unique in the
workbook and lie in the DGG clusters. Chart sheets stay chart sheets
(BOUNDSHEET type 2)."""

DROPPED = "nested groups, text boxes (ot 6), host controls (type 201), other shape types, comments without NOTE"


def records(path):
    ole = olefile.OleFileIO(path)
    data = ole.openstream("Workbook" if ole.exists("Workbook") else "Book").read()
    pos, out = 0, []
    while pos + 4 <= len(data):
        rid, size = struct.unpack_from("<HH", data, pos)
        out.append((rid, data[pos + 4:pos + 4 + size]))
        pos += 4 + size
    return out


class Walker:
    """Escher records over several inputs; calls back on atoms with their path."""

    def __init__(self, problems, where):
        self.buf = b""
        self.stack = []  # [fbt, inst, remaining]
        self.problems, self.where = problems, where
        self.atoms = []  # (path of fbts, fbt, inst, ver, body)
        self.pending = None

    def feed(self, data):
        self.buf += data
        while True:
            if self.pending:
                fbt, inst, ver, length = self.pending
                if len(self.buf) < length:
                    return
                body, self.buf = self.buf[:length], self.buf[length:]
                self.pending = None
                self.atoms.append(([s[0] for s in self.stack], fbt, inst, ver, body))
                self.close(0)
                continue
            if len(self.buf) < 8:
                return
            w, fbt, length = struct.unpack_from("<HHI", self.buf, 0)
            self.buf = self.buf[8:]
            ver, inst = w & 15, w >> 4
            if self.stack:
                if self.stack[-1][2] < 8 + length:
                    self.problems.append(f"{self.where}: record {fbt:#x} of {length} bytes overruns its container {self.stack[-1][0]:#x}")
                self.stack[-1][2] -= 8 + length
            if ver == 15:
                self.atoms.append(([s[0] for s in self.stack], fbt, inst, ver, None))
                self.stack.append([fbt, inst, length])
                self.close(0)
            else:
                self.pending = (fbt, inst, ver, length)

    def close(self, _):
        while self.stack and self.stack[-1][2] <= 0:
            self.stack.pop()


def opt_props(body):
    n, props, off, extra = len(body), {}, 0, []
    ids = []
    while off + 6 <= n:
        opt, val = struct.unpack_from("<HI", body, off)
        off += 6
        ids.append((opt, val))
        if opt & 0x8000:
            n -= val
    for opt, val in ids:
        if opt & 0x8000:
            props[opt & 0x3FFF] = (opt, body[off:off + val])
            off += val
        else:
            props[opt & 0x3FFF] = (opt, val)
    return props


def read(path, problems):
    recs = records(path)
    info = {"entries": [], "sheets": [], "dgg": None}
    if any(rid == 0x2F for rid, _ in recs):
        info["encrypted"] = True
    for rid, body in recs:
        if rid in (0xEC, 0x3C, 0xEB) and len(body) > 8224:
            problems.append(f"{path}: record {rid:#x} body {len(body)} > 8224")
    # globals
    i, grp = 0, b""
    while i < len(recs) and not (recs[i][0] == 0x0A):
        if recs[i][0] == 0xEB:
            grp += recs[i][1]
            j = i + 1
            while j < len(recs) and recs[j][0] == 0x3C:
                grp += recs[j][1]
                j += 1
        i += 1
    if grp:
        w = Walker(problems, f"{path} group")
        w.feed(grp)
        for p, fbt, inst, ver, body in w.atoms:
            if fbt == 0xF007:
                info["entries"].append((body[0], struct.unpack_from("<I", body, 24)[0], body))
            if fbt == 0xF006:
                spidmax, ncl, csp, cdg = struct.unpack_from("<IIII", body, 0)
                info["dgg"] = [struct.unpack_from("<II", body, 16 + 8 * k) for k in range((len(body) - 16) // 8)]
    # sheets
    sheet = None
    state = None
    for k, (rid, body) in enumerate(recs):
        if rid == 0x809 and len(body) >= 4:
            typ = struct.unpack_from("<H", body, 2)[0]
            if typ == 0x10:
                sheet = {"walker": Walker(problems, f"{path} sheet {len(info['sheets']) + 1}"), "objs": [], "txo": {}, "notes": {}}
                info["sheets"].append(sheet)
                state = None
            elif sheet is not None:
                state = "chart"
            else:  # a chart sheet: a sheet without drawing here
                info["sheets"].append({"walker": Walker(problems, "chart"), "objs": [], "txo": {}, "notes": {}})
            continue
        if sheet is None:
            continue
        if rid == 0x0A:
            if state == "chart":
                state = "dr"  # the sheet's drawing may go on in CONTINUE records
            else:
                sheet = None
            continue
        if state == "chart":
            continue
        if rid == 0xEC:
            sheet["walker"].feed(body)
            state = "dr"
        elif rid == 0x5D:
            cmo = None
            if len(body) >= 10 and struct.unpack_from("<H", body, 0)[0] == 0x15:
                cmo = struct.unpack_from("<HHH", body, 4)
            sheet["objs"].append((len(sheet["walker"].atoms), cmo, body))
            state = "obj"
        elif rid == 0x1B6:
            cch, runs = struct.unpack_from("<HH", body, 10) if len(body) >= 14 else (0, 0)
            state = ["txo", cch, runs, ""]
            if sheet["objs"]:
                sheet["txo"][len(sheet["objs"]) - 1] = state
        elif rid == 0x3C:
            if isinstance(state, list) and state[0] == "txo" and len(state[3]) < state[1] and body[:1] != b"\x0f":
                wide = body[0] & 1
                t = body[1:].decode("utf-16-le", "replace") if wide else body[1:].decode("latin-1")
                state[3] += t[:state[1] - len(state[3])]
            elif isinstance(state, list) and state[0] == "txo" and state[2] > 0 and body[:1] != b"\x0f":
                state[2] -= min(state[2], len(body))
            elif state is not None:
                sheet["walker"].feed(body)  # drawing records continued
        elif rid == 0x1C and len(body) >= 8:
            row, col, opt, oid = struct.unpack_from("<HHHH", body, 0)
            author = ""
            if len(body) >= 11:
                cch, fl = struct.unpack_from("<HB", body, 8)
                author = body[11:11 + cch * 2].decode("utf-16-le", "replace") if fl & 1 else body[11:11 + cch].decode("latin-1")
            sheet["notes"][oid] = (row, col, bool(opt & 2), author)
        else:
            state = None
    # shapes: an msofbtSp with its OPT and anchor, then the OBJ that follows it
    for s in info["sheets"]:
        w = s["walker"]
        if w.stack or w.pending:
            problems.append(f"{w.where}: drawing ends inside a record")
        shapes, cur = [], None
        dg = None
        for p, fbt, inst, ver, body in w.atoms:
            if fbt == 0xF008:
                dg = inst
            if fbt == 0xF004 and body is None:
                cur = {"path": p, "props": {}, "anchor": None, "sp": None}
                shapes.append(cur)
            elif cur is not None and body is not None and p and p[-1] == 0xF004:
                if fbt == 0xF00A:
                    cur["sp"] = (inst, struct.unpack_from("<I", body, 4)[0], struct.unpack_from("<I", body, 0)[0])
                elif fbt == 0xF00B:
                    cur["props"] = opt_props(body)
                elif fbt == 0xF010 and len(body) == 18:
                    cur["anchor"] = struct.unpack_from("<9H", body, 0)
        s["dg"] = dg
        s["shapes"] = shapes
        # OBJ records follow the shape whose atoms came before them
        counts = []
        n = 0
        for idx, (p, fbt, inst, ver, body) in enumerate(w.atoms):
            if fbt == 0xF004 and body is None:
                n += 1
            counts.append(n)
        for oi, (atom_count, cmo, obj) in enumerate(s["objs"]):
            sh = counts[atom_count - 1] if atom_count else 0
            if sh and cmo:
                shapes[sh - 1]["cmo"] = cmo
                shapes[sh - 1]["obj"] = obj
                t = s["txo"].get(oi)
                if t:
                    shapes[sh - 1]["text"] = t[3]
    return info


def sub_records(obj):
    """{ft: data} of an OBJ body; ftLbsData runs to the end of the record."""
    out, off = {}, 0
    while off + 4 <= len(obj):
        ft, cb = struct.unpack_from("<HH", obj, off)
        if ft == 0:
            break
        if ft == 0x13:
            out[ft] = obj[off + 4:]
            break
        out[ft] = obj[off + 4:off + 4 + cb]
        off += 4 + cb
    return out


def fmla(block):
    """(tokens, bytes behind the block) of an object formula block."""
    if len(block) < 8:
        return (None, block)
    cb, cce = struct.unpack_from("<HH", block, 0)
    return (block[8:8 + (cce & 0x7FFF)], block[2 + cb:])


def control(ot, options, obj):
    """What a save keeps of a host control's OBJ, or None when it is dropped."""
    subs = sub_records(obj)
    if ot == 11:
        d = {"cbls": subs.get(0x0A), "cblsdata": subs.get(0x12)}
        if 0x14 in subs:
            d["link"] = fmla(subs[0x14])[0]
        return d
    if ot == 8:
        pf = subs.get(0x09)
        if pf is not None:
            pf = bytearray(pf)
            for at in (4, 9):
                for k in range(at, min(at + 4, len(pf))):
                    pf[k] = 0
            pf = bytes(pf)
        return {"cf": subs.get(0x07, b"")[:2], "pio": subs.get(0x08, b"")[:2], "pictfmla": pf}
    if ot in (18, 20):
        lbs = subs.get(0x13)
        if ot == 20 and options & 0x100:
            if lbs is not None and len(lbs) >= 2:
                block = 2 + struct.unpack_from("<H", lbs, 0)[0]
                if block + 6 <= len(lbs) and struct.unpack_from("<H", lbs, block + 4)[0] >> 8 == 6:
                    return None  # a validation's drop-down
            return {"arrow": True}
        d = {"sbs": subs.get(0x0C)}
        if 0x0E in subs:
            d["sbsfmla"] = fmla(subs[0x0E])[0]
        if lbs is not None:
            d["list"], d["lbstail"] = fmla(lbs)
        return d
    return None


def kept(s, sheet):
    """The shapes a save keeps, in order, with what is compared."""
    out = []
    for sh in sheet["shapes"]:
        if not sh["sp"] or len(sh["path"]) != 2 or "cmo" not in sh:
            continue
        typ, flags, spid = sh["sp"]
        ot, oid, options = sh["cmo"]
        if ot == 6 or typ not in (75, 201, 202):
            continue
        d = {"type": typ, "flags": flags, "props": sh["props"], "ot": ot, "id": oid}
        if typ == 201 and ot == 5:  # a chart frame: its substream is compared apart
            if valid(sh["anchor"]):
                d["anchor"] = norm(sh["anchor"])
        elif typ == 201:
            c = control(ot, options, sh["obj"])
            if c is None:
                continue
            d.update(c)
            d["options"] = options
            if ot == 11:
                d["text"] = sh.get("text", "")
            if c.get("arrow"):
                d["cell"] = sh["anchor"][1:5:2] if sh["anchor"] else None
            elif valid(sh["anchor"]):
                d["anchor"] = norm(sh["anchor"])
        elif typ == 202:
            if ot != 25 or oid not in sheet["notes"]:
                continue
            d["text"] = sh.get("text", "")
            d["note"] = sheet["notes"][oid]
        elif valid(sh["anchor"]):
            d["anchor"] = norm(sh["anchor"])
        out.append(d)
    return out


def valid(a):
    # An anchor whose offsets leave their cells is rebuilt from a 10 x 10 point size.
    return a is not None and a[5] >= a[1] and a[7] >= a[3] and max(a[2], a[6]) <= 1024 and max(a[4], a[8]) <= 256


def norm(a):
    if a is None:
        return None
    a = list(a)
    for c, o, u in ((1, 2, 1024), (5, 6, 1024), (3, 4, 256), (7, 8, 256)):
        if a[o] == u:
            a[c] += 1
            a[o] = 0
    return tuple(a[1:])


def consistency(path, info, problems):
    clusters = info["dgg"] or []
    seen = set()
    drawings = [s["dg"] for s in info["sheets"] if s.get("dg") is not None]
    if len(drawings) != len(set(drawings)):
        problems.append(f"{path}: drawing ids {drawings} not unique")
    for n, s in enumerate(info["sheets"], 1):
        for sh in s["shapes"]:
            if not sh["sp"]:
                continue
            spid = sh["sp"][2]
            if len(sh["path"]) > 2:
                continue  # shapes of nested groups
            if spid in seen:
                problems.append(f"{path}: sheet {n}: shape id {spid} twice")
            seen.add(spid)
            k = spid // 1024 - 1
            if not (0 <= k < len(clusters)) or clusters[k][0] != s["dg"] or spid % 1024 >= clusters[k][1]:
                problems.append(f"{path}: sheet {n}: shape id {spid} outside the DGG clusters of drawing {s['dg']}")


def chart_substreams(recs):
    """[(kind, records)] of every chart substream in stream order; kind is
    "sheet" for a chart sheet, "embedded" for one inside a worksheet."""
    out, depth, cur = [], 0, None
    for rid, body in recs:
        if rid == 0x809 and len(body) >= 4:
            typ = struct.unpack_from("<H", body, 2)[0]
            if cur is None and typ == 0x20:
                cur = ("embedded" if depth else "sheet", [])
                out.append(cur)
            depth += 1
        if cur is not None:
            cur[1].append((rid, body))
        if rid == 0x0A:
            depth = max(depth - 1, 0)
            if cur is not None and depth == (1 if cur[0] == "embedded" else 0):
                cur = None
    return out


def chart_drawing(records):
    """(masked drawing bytes, [(dg id, [shape ids])]) of a chart's own drawing."""
    data = b""
    indrawing = False
    for rid, body in records:
        indrawing = rid == 0xEC or (indrawing and rid == 0x3C)
        if indrawing:
            data += body
    masked, drawings, pos = bytearray(data), [], 0
    while pos + 8 <= len(data):
        w, fbt, length = struct.unpack_from("<HHI", data, pos)
        if w & 15 == 15:
            pos += 8
            continue
        if length > len(data) - pos - 8:
            break
        if fbt == 0xF008 and length >= 8:
            drawings.append((w >> 4, []))
            struct.pack_into("<H", masked, pos, w & 15)
            struct.pack_into("<I", masked, pos + 12, 0)
        elif fbt == 0xF00A and length >= 4 and drawings:
            drawings[-1][1].append(struct.unpack_from("<I", data, pos + 8)[0])
            struct.pack_into("<I", masked, pos + 8, 0)
        pos += 8 + length
    return bytes(masked), drawings


def chart_records(records):
    """What a save keeps of a chart: records with BRAI formulas and drawings left out."""
    out, indrawing = [], False
    for rid, body in records:
        indrawing = rid == 0xEC or (indrawing and rid == 0x3C)
        if rid == 0x1051:
            out.append((rid, body[:6]))
        elif not indrawing:
            out.append((rid, body))
    return out


def boundsheet_types(recs):
    return [body[5] for rid, body in recs if rid == 0x85 and len(body) > 6]


def chart_consistency(path, recs, info, problems):
    """Drawing and shape ids of the charts' own drawings: unique in the
    workbook (with the sheets') and inside the DGG clusters."""
    clusters = info["dgg"] or []
    dgs = [s["dg"] for s in info["sheets"] if s.get("dg") is not None]
    spids = set(sh["sp"][2] for s in info["sheets"] for sh in s["shapes"] if sh["sp"] and len(sh["path"]) <= 2)
    for n, (kind, records) in enumerate(chart_substreams(recs), 1):
        for dg, ids in chart_drawing(records)[1]:
            if dg in dgs:
                problems.append(f"{path}: chart {n}: drawing id {dg} twice")
            dgs.append(dg)
            for spid in ids:
                if spid in spids:
                    problems.append(f"{path}: chart {n}: shape id {spid} twice")
                spids.add(spid)
                k = spid // 1024 - 1
                if not (0 <= k < len(clusters)) or clusters[k][0] != dg or spid % 1024 >= clusters[k][1]:
                    problems.append(f"{path}: chart {n}: shape id {spid} outside the DGG clusters of drawing {dg}")


def compare_charts(orig_recs, saved_recs, problems):
    a, b = chart_substreams(orig_recs), chart_substreams(saved_recs)
    if [k for k, _ in a] != [k for k, _ in b]:
        problems.append(f"charts: {[k for k, _ in a]} saved as {[k for k, _ in b]}")
    for n, ((_, x), (_, y)) in enumerate(zip(a, b), 1):
        rx, ry = chart_records(x), chart_records(y)
        if rx != ry:
            at = next((i for i, (p, q) in enumerate(zip(rx, ry)) if p != q), min(len(rx), len(ry)))
            problems.append(f"chart {n}: records differ at {at} of {len(rx)} (saved {len(ry)})")
        if chart_drawing(x)[0] != chart_drawing(y)[0]:
            problems.append(f"chart {n}: its drawing differs")
    ta = [t for t in boundsheet_types(orig_recs) if t in (0, 2)]
    tb = boundsheet_types(saved_recs)
    if ta != tb:
        problems.append(f"sheet types {ta} saved as {tb}")


def main(argv):
    problems = []
    orig = read(argv[1], problems)
    if len(argv) == 2:
        consistency(argv[1], orig, problems)
        chart_consistency(argv[1], records(argv[1]), orig, problems)
    else:
        problems = []  # the original is what it is; only the save is checked
        saved = read(argv[2], problems)
        consistency(argv[2], saved, problems)
        chart_consistency(argv[2], records(argv[2]), saved, problems)
        if orig.get("encrypted"):
            # The original's records cannot be read here; the save is checked alone.
            for p in problems:
                print(p)
            return 1 if problems else 0
        if [(t, c, b) for t, c, b in orig["entries"]] != [(t, c, b) for t, c, b in saved["entries"]]:
            problems.append(f"store entries differ: {len(orig['entries'])} vs {len(saved['entries'])}")
        compare_charts(records(argv[1]), records(argv[2]), problems)
        so = [x for x in orig["sheets"]]
        ss = [x for x in saved["sheets"]]
        for n, (a, b) in enumerate(zip(so, ss), 1):
            ka, kb = kept(argv[1], a), kept(argv[2], b)
            if len(ka) != len(kb):
                problems.append(f"sheet {n}: {len(ka)} kept shapes, saved {len(kb)}")
            for i, (x, y) in enumerate(zip(ka, kb)):
                for key in x:
                    if x[key] != y.get(key):
                        problems.append(f"sheet {n} shape {i + 1}: {key} {x[key]!r:.120} != {y.get(key)!r:.120}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
