#!/usr/bin/env python3
"""One-edit misspellings of WordNet headwords, and how often a reader lists the intended word.

  misspellings.py list [--seed N] [--count N] [--index FILE]
      prints "typed<TAB>intended" lines: the same list the real-data test
      WordNetNearWords.OneEditMisspellingsPutTheIntendedWordFirst makes for that seed
      (headwords of 4-14 letters a-z; splitmix64 draws a word, an edit — a letter added, left
      out, replaced, or two neighbours swapped — its place and its letter; an edit that leaves
      the word unchanged, makes another headword or repeats a misspelling is skipped).
  misspellings.py score [--seed N] [--count N] [--index FILE] -- COMMAND...
      runs COMMAND with each misspelling appended, as a whole process, one after another;
      reads the words it lists (dict's "db:  word  "two words"" lines, or the headwords of
      dictprobe's JSON entries) and prints how often the intended word is first and among
      the first five, with the wall time per process (p50, p90, mean).

Examples (a dictd serving wn on 127.0.0.1:PORT; a library folder D with wn indexed):
  misspellings.py score -- dict -h 127.0.0.1 -p PORT -d wn -m -s lev
  misspellings.py score -- build/tools/dictprobe/dictprobe library --data D lookup
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import time
import unicodedata

MASK = (1 << 64) - 1


def fold(text):
    decomposed = unicodedata.normalize("NFD", text.casefold())
    return unicodedata.normalize("NFC", "".join(c for c in decomposed if unicodedata.category(c) != "Mn"))


def headwords(index):
    words = []
    with open(index, encoding="utf-8", errors="replace") as f:
        for line in f:
            word = line.split("\t", 1)[0]
            if word.startswith("00-database") or word.startswith("00database"):
                continue
            words.append(word)
    return words


def misspellings(index, seed, count):
    all_words = headwords(index)
    folded = {fold(w) for w in all_words}
    plain = sorted({w for w in all_words if 4 <= len(w) <= 14 and re.fullmatch(r"[a-z]+", w)})
    state = seed

    def draw():
        nonlocal state
        state = (state + 0x9E3779B97F4A7C15) & MASK
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        return z ^ (z >> 31)

    out, drawn = [], set()
    while len(out) < count and plain:
        word = plain[draw() % len(plain)]
        edit = draw() % 4
        at = draw()
        letter = chr(ord("a") + draw() % 26)
        if edit == 0:
            i = at % (len(word) + 1)
            typed = word[:i] + letter + word[i:]
        elif edit == 1:
            i = at % len(word)
            typed = word[:i] + word[i + 1:]
        elif edit == 2:
            i = at % len(word)
            typed = word[:i] + letter + word[i + 1:]
        else:
            i = at % (len(word) - 1)
            typed = word[:i] + word[i + 1] + word[i] + word[i + 2:]
        if typed == word or typed in folded or typed in drawn:
            continue
        drawn.add(typed)
        out.append((typed, word))
    return out


DICT_TOKEN = re.compile(r'"([^"]*)"|(\S+)')


def listed(output, dict_format):
    """The distinct words of an answer, in order: dict's "db:  word  "two words"" lines, or
    the headwords of dictprobe's entries (its JSON answer)."""
    words = []
    if output.lstrip().startswith("{"):
        for line in output.splitlines():
            try:
                answer = json.loads(line)
            except ValueError:
                continue
            for entry in answer.get("entries", []):
                for word in entry.get("headwords", [])[:1]:
                    if word not in words:
                        words.append(word)
        return words
    for line in output.splitlines():
        found = []
        if dict_format:
            body = re.sub(r"^\S+:", "", line)
            found = [quoted or plain for quoted, plain in DICT_TOKEN.findall(body)]
        for word in found:
            if word and word not in words:
                words.append(word)
    return words


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("mode", choices=["list", "score"])
    parser.add_argument("--seed", type=int, default=31)
    parser.add_argument("--count", type=int, default=200)
    parser.add_argument("--index", default="/usr/share/dictd/wn.index")
    argv = sys.argv[1:]
    command = argv[argv.index("--") + 1:] if "--" in argv else []
    args = parser.parse_args(argv[:argv.index("--")] if "--" in argv else argv)
    args.command = command
    pairs = misspellings(args.index, args.seed, args.count)
    if args.mode == "list":
        for typed, intended in pairs:
            print(f"{typed}\t{intended}")
        return 0
    if not args.command:
        parser.error("score needs a command after --")
    first = five = 0
    times = []
    for typed, intended in pairs:
        start = time.perf_counter()
        done = subprocess.run(args.command + [typed], capture_output=True, text=True)
        times.append(time.perf_counter() - start)
        words = listed(done.stdout, os.path.basename(args.command[0]) == "dict")
        if words[:1] == [intended]:
            first += 1
        if intended in words[:5]:
            five += 1
        if words[:1] != [intended] and os.environ.get("MISSPELLINGS_VERBOSE"):
            print(f"miss: {typed} -> {intended}: {words[:5]}", file=sys.stderr)
    times.sort()
    p90 = times[min(len(times) - 1, int(len(times) * 0.9))]
    print(f"seed {args.seed}: {len(pairs)} misspellings, intended first {first}, in the first five {five}; "
          f"whole process p50 {statistics.median(times) * 1000:.1f} ms, p90 {p90 * 1000:.1f} ms, "
          f"mean {statistics.mean(times) * 1000:.1f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
