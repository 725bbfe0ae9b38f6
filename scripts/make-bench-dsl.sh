#!/usr/bin/env bash
# Writes a large DSL dictionary for benchmarks: UTF-16LE with a byte-order mark, at least
# 500,000 cards, made from Debian's dictd data (freedict-eng-deu and gcide; WordNet's dictd
# file and suffixed repeats are added only if the count falls short).
# Usage: scripts/make-bench-dsl.sh OUT.dsl
set -euo pipefail
if [[ $# -ne 1 ]]; then
  echo "usage: $0 OUT.dsl" >&2
  exit 2
fi
out=$1
for base in freedict-eng-deu gcide; do
  for ext in index dict.dz; do
    [[ -f /usr/share/dictd/$base.$ext ]] || { echo "missing /usr/share/dictd/$base.$ext" >&2; exit 1; }
  done
done

/usr/bin/python3 - "$out" <<'PY'
import gzip, os, sys

MIN_CARDS = 500_000
B64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
DIGIT = {c: i for i, c in enumerate(B64)}

def number(text):
    value = 0
    for c in text:
        value = value * 64 + DIGIT[c]
    return value

def escape(line):
    return line.replace("\\", "\\\\").replace("[", "\\[").replace("]", "\\]").replace("{", "\\{").replace("}", "\\}")

def articles(base):
    data = gzip.decompress(open(f"/usr/share/dictd/{base}.dict.dz", "rb").read())
    with open(f"/usr/share/dictd/{base}.index", encoding="utf-8", errors="replace") as index:
        for row in index:
            parts = row.rstrip("\n").split("\t")
            if len(parts) < 3 or parts[0].startswith("00-database") or parts[0].startswith("00database"):
                continue
            word = parts[0].strip()
            if not word:
                continue
            offset, size = number(parts[1]), number(parts[2])
            text = data[offset:offset + size].decode("utf-8", errors="replace")
            yield word, [l.strip() for l in text.split("\n") if l.strip()]

def card(word, lines, suffix=""):
    head = word.replace("{", "\\{").replace("}", "\\}") + suffix
    body = [f"\t[m1][b]{escape(lines[0])}[/b][/m]" if lines else "\t[m1][/m]"]
    body += [f"\t[m2][trn]{escape(l)}[/trn][/m]" for l in lines[1:]]
    return head + "\n" + "\n".join(body) + "\n"

sources = ["freedict-eng-deu", "gcide"]
if os.path.exists("/usr/share/dictd/wn.index"):
    sources.append("wn")
count = 0
with open(sys.argv[1], "w", encoding="utf-16-le", newline="\r\n") as out:
    out.write("\ufeff#NAME \"Benchmark (freedict-eng-deu, gcide)\"\n")
    out.write("#INDEX_LANGUAGE \"English\"\n#CONTENTS_LANGUAGE \"German\"\n\n")
    round_ = 0
    while count < MIN_CARDS:
        suffix = "" if round_ == 0 else f" ({round_ + 1})"
        before = count
        for base in sources[:2] if round_ == 0 else sources:
            for word, lines in articles(base):
                out.write(card(word, lines, suffix))
                count += 1
            if round_ == 0 and count >= MIN_CARDS:
                break
        if count == before:
            sys.exit("no articles found in /usr/share/dictd")
        round_ += 1
print(f"{sys.argv[1]}: {count} cards", file=sys.stderr)
PY
