#!/usr/bin/python3
"""ods_drawing.py FILE.ods: the drawing content LibreOffice made of a workbook,
one line each: the pictures (format, MD5, size, sorted), the frames, the form
controls (count, then the count of each control kind), and the annotations
(shown flag, author, text) in document order."""
import hashlib, re, sys, zipfile

z = zipfile.ZipFile(sys.argv[1])
for name in sorted(n for n in z.namelist() if n.startswith("Pictures/")):
    data = z.read(name)
    print("picture", name.rsplit(".", 1)[-1], hashlib.md5(data).hexdigest(), len(data))
content = z.read("content.xml").decode("utf-8")
print("frames", len(re.findall(r"<draw:frame\b", content)))
kinds = {}
for k in re.findall(r"<form:(checkbox|listbox|combobox|button|radio|text|image|fixed-text|value-range|frame)\b", content):
    kinds[k] = kinds.get(k, 0) + 1
print("controls", len(re.findall(r"<draw:control\b", content)), " ".join(f"{k}={n}" for k, n in sorted(kinds.items())))
for attrs, body in re.findall(r"<office:annotation\b([^>]*)>(.*?)</office:annotation>", content, re.S):
    shown = re.search(r'office:display="(true|false)"', attrs)
    author = re.search(r"<dc:creator>(.*?)</dc:creator>", body)
    paras = [re.sub(r"<[^>]+>", "", p) for p in re.findall(r"<text:p\b[^>]*>(.*?)</text:p>", body, re.S)]
    print("annotation", shown.group(1) if shown else "-", author.group(1) if author else "", len("\n".join(paras)),
          "\n".join(paras)[:80].replace("\n", "|"))
