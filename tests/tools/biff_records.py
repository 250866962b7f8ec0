#!/usr/bin/python3
"""Lists or checks the records of a workbook stream, without the library.

Usage: biff_records.py FILE [--check [--padded]]

FILE is a compound document (its "Workbook" or "Book" stream is read with
olefile) or a bare record stream. The listing shows, per record, its offset,
id, name, body length and the BOF nesting depth after it.

--check verifies the record frame and prints 'ok' or one line per problem
(exit status 0 or 1):
  - the stream starts with BOF, and every record lies inside the stream;
  - no body is longer than 8224 bytes (BIFF8) or 2080 bytes (BIFF5);
  - every BOF has its EOF, and only zero bytes follow the last EOF;
  - every BOUNDSHEET points at a BOF;
  - with --padded, the stream length is a multiple of 512.
"""
import struct
import sys

OLE_MAGIC = b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"
BOF, EOF, BOUNDSHEET = 0x0809, 0x000A, 0x0085
BIFF8_VERSION = 0x0600
BODY_LIMIT = {8: 8224, 5: 2080}

NAMES = {
    0x0006: "FORMULA", 0x000A: "EOF", 0x0014: "HEADER", 0x0015: "FOOTER", 0x0017: "EXTERNSHEET",
    0x0018: "NAME", 0x001C: "NOTE", 0x001D: "SELECTION", 0x002F: "FILEPASS", 0x0031: "FONT",
    0x003C: "CONTINUE", 0x003D: "WINDOW1", 0x0041: "PANE", 0x0042: "CODEPAGE", 0x005D: "OBJ",
    0x007D: "COLINFO", 0x0085: "BOUNDSHEET", 0x0092: "PALETTE", 0x00A1: "SETUP", 0x00BD: "MULRK",
    0x00BE: "MULBLANK", 0x00D7: "DBCELL", 0x00E0: "XF", 0x00E5: "MERGEDCELLS", 0x00EB: "MSODRAWINGGROUP",
    0x00EC: "MSODRAWING", 0x00FC: "SST", 0x00FD: "LABELSST", 0x00FF: "EXTSST", 0x01AE: "SUPBOOK",
    0x01B6: "TXO", 0x01B8: "HLINK", 0x0200: "DIMENSIONS", 0x0201: "BLANK", 0x0203: "NUMBER",
    0x0204: "LABEL", 0x0205: "BOOLERR", 0x0207: "STRING", 0x0208: "ROW", 0x020B: "INDEX",
    0x0221: "ARRAY", 0x023E: "WINDOW2", 0x027E: "RK", 0x0293: "STYLE", 0x041E: "FORMAT",
    0x04BC: "SHRFMLA", 0x0809: "BOF",
}


def workbook_stream(path):
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(OLE_MAGIC):
        return data
    import olefile
    ole = olefile.OleFileIO(path)
    top = {entry[0].lower(): entry for entry in ole.listdir() if len(entry) == 1}
    for name in ("workbook", "book"):
        if name in top:
            return ole.openstream(top[name]).read()
    sys.exit("%s: no Workbook or Book stream" % path)


def walk(stream):
    """(offset, id, body) of each record up to a zero id/length pair or the stream end.

    A record whose body runs past the end comes last, with body None."""
    pos = 0
    while pos + 4 <= len(stream):
        rid, length = struct.unpack_from("<HH", stream, pos)
        end = pos + 4 + length
        if end > len(stream):
            yield pos, rid, length, None
            return
        yield pos, rid, length, stream[pos + 4:end]
        if rid == 0 and length == 0:
            return
        pos = end


def check(stream, padded):
    problems = []
    records = list(walk(stream))
    if not records or records[0][1] != BOF:
        problems.append("the stream does not start with BOF")
    biff = None
    depth = 0
    bofs, sheet_offsets = set(), []
    after_last_eof = None
    for pos, rid, length, body in records:
        if body is None:
            problems.append("record 0x%04X at %d runs past the stream end" % (rid, pos))
            break
        if rid == 0 and length == 0:
            break
        if rid == BOF:
            if biff is None:
                version = struct.unpack_from("<H", body)[0] if length >= 2 else 0
                biff = 8 if version == BIFF8_VERSION else 5
            bofs.add(pos)
            depth += 1
        elif rid == EOF:
            depth -= 1
            after_last_eof = pos + 4 + length
        elif rid == BOUNDSHEET and length >= 4:
            sheet_offsets.append(struct.unpack_from("<I", body)[0])
    limit = BODY_LIMIT[biff or 5]
    for pos, rid, length, body in records:
        if body is None or (rid == 0 and length == 0):
            break
        if length > limit:
            problems.append("record 0x%04X at %d has body %d > %d" % (rid, pos, length, limit))
    if depth != 0:
        problems.append("BOF/EOF unbalanced (depth %d at end)" % depth)
    for offset in sheet_offsets:
        if offset not in bofs:
            problems.append("BOUNDSHEET offset %d is not a BOF" % offset)
    if after_last_eof is not None and stream[after_last_eof:].strip(b"\0"):
        problems.append("non-zero bytes after the last EOF")
    if padded and len(stream) % 512:
        problems.append("stream length %d is not a multiple of 512" % len(stream))
    return problems


def listing(stream):
    depth = 0
    for pos, rid, length, body in walk(stream):
        if body is None:
            break
        depth += (rid == BOF) - (rid == EOF)
        print("%8d  %04X %-16s %5d  depth %d" % (pos, rid, NAMES.get(rid, ""), length, depth))


def main(argv):
    args = [a for a in argv[1:] if not a.startswith("--")]
    if len(args) != 1:
        sys.exit("usage: biff_records.py FILE [--check [--padded]]")
    stream = workbook_stream(args[0])
    if "--check" not in argv:
        listing(stream)
        return 0
    problems = check(stream, "--padded" in argv)
    print("\n".join(problems) if problems else "ok")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
