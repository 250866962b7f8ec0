#!/usr/bin/env python3
"""Writes the pictures of a workbook's picture store to a folder.

Usage: blip_extract.py OUTDIR WORKBOOK.xls...

Reads the MSODRAWINGGROUP record (and its CONTINUE records) of the workbook
stream with olefile and walks the store. Into OUTDIR/<workbook's file name>/
it writes, for each EMF, WMF, JPEG, PNG or DIB
picture record, N.emf, .wmf (the inflated metafile), .jpg,
.png or .dib (the data as stored) and a line of index.txt:
  N kind uid_hex [m_cb left top right bottom ptx pty m_cbSave compression filter]
the bracketed fields for metafiles only. N counts the store entries from 0.
Workbooks olefile cannot open, or without pictures, get no folder.
Independent of the library under test.
"""
import os
import struct
import sys
import zlib

import olefile

KINDS = {2: 'emf', 3: 'wmf', 5: 'jpg', 6: 'png', 7: 'dib'}
# The picture record's instance with a single identity; one more means two.
SINGLE_INST = {2: 0x3D4, 3: 0x216, 5: 0x46A, 6: 0x6E0, 7: 0x7A8}


def drawing_group(path):
    ole = olefile.OleFileIO(path)
    name = 'Workbook' if ole.exists('Workbook') else 'Book'
    wb = ole.openstream(name).read()
    out, pos, inside = b'', 0, False
    while pos + 4 <= len(wb):
        rid, ln = struct.unpack_from('<HH', wb, pos)
        body = wb[pos + 4:pos + 4 + ln]
        pos += 4 + ln
        if rid == 0xEB:
            out += body
            inside = True
        elif rid == 0x3C and inside:
            out += body
        else:
            inside = False
            if rid == 0x0A and out:  # end of the globals
                break
    return out


def extract(src, outdir):
    try:
        g = drawing_group(src)
    except Exception:
        return
    lines, files = [], []

    def entries(off, end):
        n = 0
        while off + 8 <= end:
            _, fbt, ln = struct.unpack_from('<HHI', g, off)
            b = g[off + 8:off + 8 + ln]
            off += 8 + ln
            kind = b[0] if fbt == 0xF007 and len(b) >= 36 else 0
            if kind in KINDS and len(b) >= 36 + b[33] + 8:
                p = 36 + b[33]
                vi, _, bln = struct.unpack_from('<HHI', b, p)
                rec = b[p + 8:p + 8 + bln]
                uid = rec[:16]
                q = 32 if (vi >> 4) == SINGLE_INST[kind] + 1 else 16
                fields = ''
                if kind in (2, 3):
                    hdr = struct.unpack_from('<IiiiiiiIBB', rec, q)
                    data = zlib.decompress(rec[q + 34:])
                    fields = ' ' + ' '.join(str(v) for v in hdr)
                else:
                    data = rec[q + 1:]
                files.append(('%d.%s' % (n, KINDS[kind]), data))
                lines.append('%d %s %s%s' % (n, KINDS[kind], uid.hex(), fields))
            n += 1

    def walk(off, end):
        while off + 8 <= end:
            _, fbt, ln = struct.unpack_from('<HHI', g, off)
            if fbt == 0xF000:
                walk(off + 8, off + 8 + ln)
            elif fbt == 0xF001:
                entries(off + 8, off + 8 + ln)
            off += 8 + ln

    try:
        walk(0, len(g))
    except Exception:
        return
    if lines:
        os.makedirs(outdir, exist_ok=True)
        for name, data in files:
            with open(os.path.join(outdir, name), 'wb') as f:
                f.write(data)
        with open(os.path.join(outdir, 'index.txt'), 'w') as f:
            f.write(''.join(line + '\n' for line in lines))


def main():
    for src in sys.argv[2:]:
        extract(src, os.path.join(sys.argv[1], os.path.basename(src)))


if __name__ == '__main__':
    main()
