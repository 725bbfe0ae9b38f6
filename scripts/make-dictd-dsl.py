#!/usr/bin/env python3
"""Writes a DSL dictionary made from one of Debian's dictd databases, for tests and benchmarks.

One card per line of the dictd index (so a headword with several definitions gives several
cards: homonyms), each body line wrapped in [m1]...[/m]; DSL markup characters in the text are
escaped. UTF-8 without a byte-order mark unless --utf16.

With --min-cards N the cards are written again with " (2)", " (3)" … appended to their
headwords until there are at least N (for benchmarks at a million headwords).

Usage: make-dictd-dsl.py OUT.dsl [--base gcide] [--max-cards N] [--min-cards N] [--utf16]
"""
import argparse
import gzip
import sys

B64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
DIGIT = {c: i for i, c in enumerate(B64)}


def number(text):
    value = 0
    for c in text:
        value = value * 64 + DIGIT[c]
    return value


def escape(line):
    for c in "\\[]{}":
        line = line.replace(c, "\\" + c)
    return line


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--base", default="gcide")
    parser.add_argument("--max-cards", type=int, default=0)
    parser.add_argument("--min-cards", type=int, default=0)
    parser.add_argument("--utf16", action="store_true")
    args = parser.parse_args()
    prefix = f"/usr/share/dictd/{args.base}"
    data = gzip.decompress(open(prefix + ".dict.dz", "rb").read())
    cards = []
    with open(prefix + ".index", encoding="utf-8", errors="replace") as index:
        for row in index:
            parts = row.rstrip("\n").split("\t")
            if len(parts) < 3 or parts[0].startswith("00-database") or parts[0].startswith("00database"):
                continue
            word = parts[0].strip()
            if not word:
                continue
            offset, size = number(parts[1]), number(parts[2])
            text = data[offset:offset + size].decode("utf-8", errors="replace")
            lines = [l.strip() for l in text.split("\n") if l.strip()]
            head = word.replace("\\", "\\\\").replace("{", "\\{").replace("}", "\\}")
            body = [f"\t[m1]{escape(l)}[/m]" for l in lines] or ["\t[m1][/m]"]
            cards.append(head + "\n" + "\n".join(body) + "\n")
            if args.max_cards and len(cards) >= args.max_cards:
                break
    first = list(cards)
    round_ = 2
    while args.min_cards and len(cards) < args.min_cards and first:
        for card in first:
            head, rest = card.split("\n", 1)
            cards.append(f"{head} ({round_})\n{rest}")
            if len(cards) >= args.min_cards:
                break
        round_ += 1
    text = f"#NAME \"{args.base} (generated)\"\n#INDEX_LANGUAGE \"English\"\n#CONTENTS_LANGUAGE \"English\"\n\n"
    text += "".join(cards)
    if args.utf16:
        open(args.out, "wb").write(b"\xff\xfe" + text.encode("utf-16-le"))
    else:
        open(args.out, "wb").write(text.encode("utf-8"))
    print(f"{args.out}: {len(cards)} cards", file=sys.stderr)


if __name__ == "__main__":
    main()
