#!/usr/bin/env python3
"""Writes a UTF-8 DSL made from dict-gcide for bench/peers.sh: one card per line of gcide.index,
each non-empty line of its article one [m1]…[/m] paragraph (about 204,000 cards, 111 MB).

  make_gcide_dsl.py OUT.dsl
"""
import gzip
import sys

ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
VALUE = {c: i for i, c in enumerate(ALPHABET)}


def num(s):
    v = 0
    for ch in s:
        v = v * 64 + VALUE[ch]
    return v


def escape(text, specials):
    return "".join("\\" + c if c in specials else c for c in text)


data = gzip.open("/usr/share/dictd/gcide.dict.dz").read()
with open(sys.argv[1], "w", encoding="utf-8", newline="\n") as out:
    out.write('#NAME "GCIDE (bench)"\n#INDEX_LANGUAGE "English"\n#CONTENTS_LANGUAGE "English"\n\n')
    for line in open("/usr/share/dictd/gcide.index", encoding="utf-8"):
        parts = line.rstrip("\n").split("\t")
        if len(parts) < 3 or parts[0].startswith("00-database") or not parts[0].strip():
            continue
        body = data[num(parts[1]):num(parts[1]) + num(parts[2])].decode("utf-8", "replace")
        out.write(escape(parts[0].strip(), "(){}[]\\~@^") + "\n")
        for b in body.splitlines():
            b = b.strip()
            if b:
                out.write("\t[m1]" + escape(b, "[]{}\\~@^<>") + "[/m]\n")
