#!/usr/bin/env python3
"""Writes the SQLite database the dataset export is checked against.

make_export_db.py OUT.sqlite ROWS

Table people: INTEGER id, TEXT country and city (some outside the BMP, some
starting with "="), REAL score, DECIMAL(12,2) amount, BOOLEAN active, DATE
born, DATETIME seen (with and without a time of day); NULLs scattered. The
rows come sorted by country, city, id, so that grouping by the two gives
contiguous groups. Deterministic for a given ROWS.
"""
import random
import sqlite3
import sys

COUNTRIES = ["Sweden", "Norway", "=1+2", "Ελλάδα", "日本", "\U0001F600land"]
CITIES = ["Alpha", "Beta", "=SUM(A1)", "Gamma\U00010348", "Δέλτα", "Epsilon", "Zeta"]


def rows(n):
    rnd = random.Random(20)
    out = []
    for i in range(1, n + 1):
        country = COUNTRIES[rnd.randrange(len(COUNTRIES))]
        city = CITIES[rnd.randrange(len(CITIES))]
        score = None if i % 17 == 0 else rnd.uniform(-1e6, 1e6)
        amount = None if i % 19 == 0 else round(rnd.uniform(0, 1e6), 2)
        active = None if i % 23 == 0 else rnd.randrange(2)
        born = None if i % 29 == 0 else "%04d-%02d-%02d" % (rnd.randrange(1901, 2030), rnd.randrange(1, 13), rnd.randrange(1, 29))
        if i % 31 == 0:
            seen = None
        elif i % 2:
            seen = "%04d-%02d-%02d" % (rnd.randrange(1990, 2030), rnd.randrange(1, 13), rnd.randrange(1, 29))
        else:
            seen = "%04d-%02d-%02d %02d:%02d:%02d" % (rnd.randrange(1990, 2030), rnd.randrange(1, 13), rnd.randrange(1, 29),
                                                    rnd.randrange(24), rnd.randrange(60), rnd.randrange(60))
        out.append((i, country, city, score, amount, active, born, seen))
    out.sort(key=lambda r: (r[1], r[2], r[0]))
    return out


def main():
    path, n = sys.argv[1], int(sys.argv[2])
    db = sqlite3.connect(path)
    db.execute("DROP TABLE IF EXISTS people")
    db.execute("CREATE TABLE people (id INTEGER, country TEXT, city TEXT, score REAL, amount DECIMAL(12,2),"
               " active BOOLEAN, born DATE, seen DATETIME)")
    db.executemany("INSERT INTO people VALUES (?,?,?,?,?,?,?,?)", rows(n))
    db.commit()
    db.close()


if __name__ == "__main__":
    main()
