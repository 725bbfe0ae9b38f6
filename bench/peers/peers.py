#!/usr/bin/env python3
"""Paired comparisons of our readers with their peers on the same files (bench/peers.sh runs it).

Every comparison runs each side REPS times, the two sides back to back and their order swapped
each repetition, so that load on a shared machine falls on both alike; the medians are compared.
Prints a table of ratios (peer time / our time: above 1 means we are faster; for the "within N×
of reading the file" rows, our time / the file's reading time, goal at most N).

Group "reader" times the product itself: `dictprobe library --data D lookup WORD` (a whole reader
process: registry, restore of the library, the look-up road) over a library of 20 Debian
dictionaries, against `sdcv -n WORD` over the two StarDict ones and Debian's `dict` against dictd
serving the dictd ones, cold and warm, word by word; the misspellings against `dict -m -s lev`;
and the index build of the whole library. Per-word ratios time both sides as whole processes
given N words, less the same process given the first word alone.

The other groups are reader-level: `peer_probe` opens one dictionary with its reader, as the
library does, but outside the library; "snapshot folder given by hand" names TARNWICK_OPENINGS
filled by one untimed run, "no snapshot" a fresh empty one. They are not the reader's start.

  peers.py BUILD-DIR WORK-DIR
"""
import gzip
import json
import os
import random
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

BUILD, WORK = sys.argv[1], sys.argv[2]
DICTPROBE = os.path.join(BUILD, "tools/dictprobe/dictprobe")
PROBE = os.path.join(BUILD, "bench/peer_probe")
ZIM_PEER = os.path.join(BUILD, "bench/zim_peer")
REPS = int(os.environ.get("PEERS_REPS", "3"))
N_WORDS = int(os.environ.get("PEERS_WORDS", "300"))
DICTD = "/usr/share/dictd"
STARDICT = "/usr/share/stardict/dic"
rows = []


USUAL = os.path.join(WORK, "openings-usual")
# peer_probe's two openings. Neither is the reader's own start (that is the group "reader", which
# times `dictprobe library … lookup` over a real library): the snapshot folder is named by hand.
MODES = (("usual", "peer_probe, snapshot folder given by hand"), ("first", "peer_probe, no snapshot"))


def wall(cmd, stdin=None, cpus=None, env=None):
    """Seconds the process takes, start to exit."""
    if cpus:
        cmd = ["taskset", "-c", cpus] + cmd
    t = time.perf_counter()
    subprocess.run(cmd, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, env=env)
    return time.perf_counter() - t


def ours_env(mode):
    """(environment, clean-up) of our process: "usual" the filled snapshot folder, "first" a fresh
    empty one, "none" no snapshots at all."""
    if mode == "usual":
        os.makedirs(USUAL, exist_ok=True)
        return dict(os.environ, TARNWICK_OPENINGS=USUAL), lambda: None
    if mode == "first":
        d = tempfile.mkdtemp(prefix="openings-first-", dir=WORK)
        return dict(os.environ, TARNWICK_OPENINGS=d), lambda: shutil.rmtree(d, ignore_errors=True)
    env = dict(os.environ)
    env.pop("TARNWICK_OPENINGS", None)
    return env, lambda: None


def ours_wall(cmd, mode, cpus=None):
    env, done = ours_env(mode)
    try:
        return wall(cmd, cpus=cpus, env=env)
    finally:
        done()


def fill_usual(path, word):
    """One untimed run that leaves the snapshot of `path` in the usual-start folder."""
    env, _ = ours_env("usual")
    subprocess.run([PROBE, "first", path, word], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
                   env=env)


def paired(ours, peer):
    """Runs ours() and peer() REPS times, alternating which goes first; medians of each."""
    a, b = [], []
    for rep in range(REPS):
        if rep % 2 == 0:
            a.append(ours()); b.append(peer())
        else:
            b.append(peer()); a.append(ours())
    return statistics.median(a), statistics.median(b)


def probe(path, words_file, mode="usual"):
    env, done = ours_env(mode)
    try:
        out = subprocess.run([PROBE, "time", path, words_file], capture_output=True, text=True, check=True, env=env)
    finally:
        done()
    return json.loads(out.stdout)


def words_for(path, name):
    f = os.path.join(WORK, name + ".words")
    env, _ = ours_env("none")
    with open(f, "w") as out:
        subprocess.run([PROBE, "words", path, str(N_WORDS), "7"], stdout=out, check=True, env=env)
    with open(f, encoding="utf-8") as inp:
        return f, [l.rstrip("\n") for l in inp if l.strip()]


def row(what, ours, peer, ratio, goal, met):
    rows.append((what, ours, peer, ratio, goal, "—" if met is None else "yes" if met else "NO"))
    print(f"  {what}: ours {ours}, peer {peer}, ratio {ratio}", file=sys.stderr, flush=True)


# --- time to a first answer, against a peer's whole process or against reading the file -------

def first_answer_vs(what, path, word, peer_cmd, goal, cpus=None, peer_stdin=None, mode="none"):
    ours_cmd = [PROBE, "first", path, word]
    if mode == "usual":
        fill_usual(path, word)
    def peer():
        if peer_stdin:
            with open(peer_stdin, "rb") as f:
                return wall(peer_cmd, stdin=f, cpus=cpus)
        return wall(peer_cmd, cpus=cpus)
    ours, other = paired(lambda: ours_wall(ours_cmd, mode, cpus=cpus), peer)
    return ours, other


def reading_row(what, path, word, decompress, goal, cpus=None, mode="none", label=""):
    peer_cmd = ["sh", "-c", ("zcat " if decompress else "cat ") + f"'{path}' > /dev/null"]
    ours, base = first_answer_vs(what, path, word, peer_cmd, goal, cpus, mode=mode)
    r = ours / base
    binding = mode != "first"
    row(what + label, f"{ours*1000:.1f} ms", f"{base*1000:.1f} ms ({'zcat' if decompress else 'cat'})",
        f"{r:.2f}× the read", f"≤ {goal}×" if binding else "(reported)", r <= goal if binding else None)


def rss_row(what, path, words_file):
    """Peak memory of our probe after every look-up (peer_probe time), without and with a snapshot."""
    first = probe(path, words_file, "first")["peak_rss_kb"] / 1024
    usual = probe(path, words_file, "usual")["peak_rss_kb"] / 1024
    rows.append((f"{what}: peak RSS of peer_probe after the look-ups, no snapshot / snapshot given by hand",
                 f"{first:.1f} / {usual:.1f} MiB", "", f"{usual / first:.2f}× with the snapshot", "(reported)", "—"))


# --- dictd: a server of our own on 127.0.0.1, asked by Debian's `dict` client ----------------

NODELAY = os.path.join(BUILD, "bench/libdictd_nodelay.so")


class Dictd:
    """Debian's dictd serving `indexes` (each NAME.index beside NAME.dict.dz; the database is
    named NAME) on a free 127.0.0.1 port, started without a shell and stopped by stop(). Every
    connection it accepts gets TCP_NODELAY (bench/peers/dictd_nodelay.c, preloaded), so that its
    answers, written in several pieces, wait for no acknowledgement of the client's."""

    def __init__(self, indexes):
        self.tmp = tempfile.mkdtemp(prefix="peers-dictd-")
        os.chmod(self.tmp, 0o755)
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0)); self.port = s.getsockname()[1]
        conf = os.path.join(self.tmp, "dictd.conf")
        self.pid_file = os.path.join(self.tmp, "dictd.pid")
        with open(conf, "w") as f:
            f.write("global {\n  listen_to 127.0.0.1\n}\naccess {\n  allow 127.0.0.1\n}\n")
            for index in indexes:
                base = index[:-len(".index")]
                name = os.path.basename(base)
                f.write(f'database {name} {{\n  data "{base}.dict.dz"\n  index "{index}"\n}}\n')
        os.chmod(conf, 0o644)
        env = dict(os.environ)
        if os.path.exists(NODELAY):
            env["LD_PRELOAD"] = NODELAY
        else:
            print("  dictd_nodelay not built: dict's answers may wait on delayed acknowledgements", file=sys.stderr)
        subprocess.run(["dictd", "--config", conf, "-p", str(self.port), "--listen-to", "127.0.0.1",
                        "--pid-file", self.pid_file], check=True, env=env)
        for _ in range(200):
            try:
                socket.create_connection(("127.0.0.1", self.port)).close()
                break
            except OSError:
                time.sleep(0.05)
        else:
            raise RuntimeError("dictd did not start")

    def client(self, *args):
        return ["dict", "-h", "127.0.0.1", "-p", str(self.port), *args]

    def stop(self):
        for _ in range(40):
            if os.path.exists(self.pid_file):
                break
            time.sleep(0.05)
        try:
            with open(self.pid_file) as f:
                os.kill(int(f.read().strip()), 15)
        except (OSError, ValueError):
            pass
        shutil.rmtree(self.tmp, ignore_errors=True)


def sdcv_data(ifos):
    """A data folder for `sdcv --data-dir` holding only the given StarDict dictionaries (links to
    their files; sdcv keeps its .oft offset caches beside them)."""
    folder = os.path.join(WORK, "sdcv-" + "-".join(os.path.basename(i)[:-4] for i in ifos), "dic")
    os.makedirs(folder, exist_ok=True)
    for ifo in ifos:
        base = ifo[:-len(".ifo")]
        for ext in (".ifo", ".idx", ".dict.dz", ".syn"):
            link = os.path.join(folder, os.path.basename(base) + ext)
            if os.path.exists(base + ext) and not os.path.lexists(link):
                os.symlink(base + ext, link)
    return os.path.dirname(folder)


PER_WORD = int(os.environ.get("PEERS_PERWORD_WORDS", "1000"))


def per_word_sides(path, name):
    """(words, ours) for a per-word row: PEERS_PERWORD_WORDS (1000) random headwords of `path`,
    and our command for a list of them — `dictprobe lookup --text` opening from a snapshot folder
    one untimed run has filled (as the reader's restore does at every start), so that the opening
    the subtraction removes is small and steady rather than a parse that varies by more than the
    words cost under load."""
    f = os.path.join(WORK, name + ".perword")
    env, _ = ours_env("none")
    with open(f, "w") as out:
        subprocess.run([PROBE, "words", path, str(PER_WORD), "11"], stdout=out, check=True, env=env)
    with open(f, encoding="utf-8") as inp:
        # A word that begins with "-" would be read as an option by the peers' command lines.
        words = [l.rstrip("\n") for l in inp if l.strip() and not l.startswith("-")]
    folder = os.path.join(WORK, "openings-perword")
    os.makedirs(folder, exist_ok=True)
    ours = lambda ws: [DICTPROBE, "lookup", "--openings", folder, "--text", path, *ws]
    subprocess.run(ours(words[:1]), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return words, ours


def per_word(cmd_for, words):
    """Seconds per word of a whole process given every word at once: (N words − the first word
    alone) / (N − 1), so that the process start, the opening and the connection cancel out."""
    def run(ws):
        t = time.perf_counter()
        done = subprocess.run(cmd_for(ws), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        seconds = time.perf_counter() - t
        # 20 and 21: `dict` found no definition of some word (not a failure of the run).
        if done.returncode not in (0, 20, 21):
            raise RuntimeError(f"{cmd_for(ws[:1])[0]} failed ({done.returncode}) on {len(ws)} word(s)")
        return seconds
    return lambda: (run(words) - run(words[:1])) / (len(words) - 1)


def dictd_rows(name):
    index = f"{DICTD}/{name}.index"
    words_file, words = words_for(index, "dictd-" + name)
    for mode, label in MODES:
        ours, base = first_answer_vs(f"dictd {name}", index, words[0], ["sh", "-c", f"cat '{index}' > /dev/null"], 3,
                                     mode=mode)
        r = ours / base
        binding = mode == "usual"
        row(f"dictd {name}: first answer ({label}) vs reading the .index", f"{ours*1000:.1f} ms",
            f"{base*1000:.1f} ms (cat)", f"{r:.2f}× the read", "≤ 3×" if binding else "(reported)",
            r <= 3 if binding else None)
    server = Dictd([index])
    try:
        words, ours = per_word_sides(index, "dictd-" + name)
        a, b = paired(per_word(ours, words), per_word(lambda ws: server.client("-d", name, *ws), words))
    finally:
        server.stop()
    r = b / a
    row(f"dictd {name}: look-up as text, per word, both whole processes ({len(words)} words minus one)",
        f"{a*1e6:.0f} µs", f"{b*1e6:.0f} µs (dict client, dictd on 127.0.0.1)", f"{r:.2f}× ahead", "≥ 2×", r >= 2)
    rss_row(f"dictd {name}", index, words_file)


def stardict_rows():
    ifo = f"{STARDICT}/XMLittre.ifo"
    words_file, words = words_for(ifo, "xmllittre")
    book = "XMLittre"
    for mode, label in MODES:
        ours, other = first_answer_vs("XMLittre", ifo, words[0], ["sdcv", "-n", "-e", "-u", book, words[0]], 1,
                                      mode=mode)
        r = other / ours
        binding = mode == "usual"
        row(f"StarDict XMLittre: first answer, whole process ({label}) vs sdcv's whole process",
            f"{ours*1000:.1f} ms", f"{other*1000:.1f} ms (sdcv)", f"{r:.2f}×", "≥ 1×" if binding else "(reported)",
            r >= 1 if binding else None)
    sdcv_dir = sdcv_data([ifo])
    sdcv = lambda ws: ["sdcv", "--data-dir", sdcv_dir, "-n", "-e", "-u", book, *ws]
    subprocess.run(sdcv(words[:1]), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)  # its .oft cache
    words, ours = per_word_sides(ifo, "xmllittre")
    a, b = paired(per_word(ours, words), per_word(sdcv, words))
    r = b / a
    row(f"StarDict XMLittre: look-up as text, per word, both whole processes ({len(words)} words minus one)",
        f"{a*1e6:.0f} µs", f"{b*1e6:.0f} µs (sdcv)", f"{r:.2f}× ahead", "≥ 2×", r >= 2)
    rss_row("StarDict XMLittre", ifo, words_file)


def zim_rows(zim):
    if not os.path.exists(ZIM_PEER):
        rows.append(("ZIM: libzim peer not built (libzim-dev missing)", "", "", "", "", "—"))
        return
    words_file, words = words_for(zim, "zim")
    env = dict(os.environ, ZIM_CLUSTERCACHE="64")

    def libzim():
        out = subprocess.run([ZIM_PEER, zim, words_file], capture_output=True, text=True, check=True, env=env)
        return json.loads(out.stdout)
    fill_usual(zim, words[0])
    by_mode = {}
    for mode, label in MODES:
        results = []
        for rep in range(REPS):
            if rep % 2 == 0:
                results.append((probe(zim, words_file, mode), libzim()))
            else:
                other = libzim()
                results.append((probe(zim, words_file, mode), other))
        by_mode[mode] = results
        med = lambda side, key: statistics.median(p[side][key] for p in results)
        a, b = med(0, "first_answer_ms"), med(1, "open_ms")
        r = a / b
        binding = mode == "usual"
        row(f"ZIM WordNet: our open + first answer ({label}) vs libzim's open", f"{a:.1f} ms",
            f"{b:.1f} ms (libzim open)", f"{r:.2f}× libzim's open", "≤ 2×" if binding else "(reported)",
            r <= 2 if binding else None)
    results = by_mode["usual"]
    med = lambda side, key: statistics.median(p[side][key] for p in results)
    for key, label in (("cold_us", "cold"), ("warm_us", "warm, cluster cache 64")):
        a, b = med(0, key), med(1, key)
        r = b / a
        row(f"ZIM WordNet: look-up {label}, per word ({len(words)} words; ours as text)", f"{a:.1f} µs",
            f"{b:.1f} µs (libzim)", f"{r:.1f}× ahead", "≥ 3×", r >= 3)
    rss_row("ZIM WordNet", zim, words_file)


def slob_rows(slob):
    words_file, words = words_for(slob, "slob")
    for mode, label in MODES:
        reading_row("Slob WordNet: first answer", slob, words[0], False, 3, mode=mode,
                    label=f" ({label}) vs reading the file")
    p = probe(slob, words_file)
    rows.append((f"Slob WordNet: look-up as text, per word, cold / warm", f"{p['cold_us']:.1f} / {p['warm_us']:.1f} µs",
                 "", f"warm {p['cold_us'] / max(p['warm_us'], 1e-9):.0f}× faster than cold", "warm hits", "yes" if p['warm_us'] * 3 < p['cold_us'] else "NO"))
    rss_row("Slob WordNet", slob, words_file)


def dsl_rows(wordnet_dsl, gcide_dsl):
    word = "dog"
    reading_row("DSL WordNet .dsl.dz: first answer vs zcat, all cores", wordnet_dsl, word, True, 3)
    reading_row("DSL WordNet .dsl.dz: first answer vs zcat, 2 cores (taskset -c 0,1)", wordnet_dsl, word, True, 2, cpus="0,1")
    # Peak memory of the opening against the text it holds (the inflated file).
    text_bytes = 0
    with gzip.open(wordnet_dsl, "rb") as f:
        while chunk := f.read(1 << 20):
            text_bytes += len(chunk)
    peaks = sorted(measured([PROBE, "first", wordnet_dsl, word])[1] for _ in range(REPS))
    peak = peaks[len(peaks) // 2] * 1024
    row("DSL WordNet .dsl.dz: peak RSS of open + first answer (peer_probe) vs its text",
        f"{peak / 2**20:.0f} MiB", f"{text_bytes / 2**20:.0f} MiB of text", f"{peak / text_bytes:.2f}× the text",
        "≤ 2×", peak <= 2 * text_bytes)
    if gcide_dsl:
        size = os.path.getsize(gcide_dsl)
        mb = size / 1e6
        reading_row(f"DSL from gcide (UTF-8, {mb:.0f} MB): first answer, parsed (first opening) vs reading the file",
                    gcide_dsl, "dog", False, 3)
        # The same file read into one fresh buffer of its size (what the parse has to do at least).
        fresh = ["dd", f"if={gcide_dsl}", "of=/dev/null", f"bs={size}", "count=1", "iflag=fullblock", "status=none"]
        ours, base = paired(lambda: wall([PROBE, "first", gcide_dsl, "dog"]), lambda: wall(fresh))
        row(f"DSL from gcide (UTF-8, {mb:.0f} MB): first answer, parsed, vs reading it into one fresh buffer "
            f"(dd bs=file size)", f"{ours*1000:.1f} ms", f"{base*1000:.1f} ms (dd)", f"{ours / base:.2f}× the read",
            "≤ 3×", ours / base <= 3)
        dsl_index_row(f"DSL from gcide (UTF-8, {mb:.0f} MB)", gcide_dsl, "dog")


def dsl_index_row(what, path, word):
    """The usual start of a DSL in the library: once its body index is built, every later start
    loads it index-first (the .dsl is not opened). Ours: `dictprobe index lookup` (a whole process
    that loads through the format table index-first and looks the word up) against `cat` of the
    file; the index is built once, untimed."""
    folder = os.path.join(WORK, "dsl-index")
    subprocess.run([DICTPROBE, "index", "build", path, "--dir", folder], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    ours_cmd = [DICTPROBE, "index", "lookup", path, "--dir", folder, word]
    out = subprocess.run(ours_cmd, capture_output=True, text=True, check=True).stdout
    if '"source":"index"' not in out:
        raise RuntimeError("the body index did not serve the look-up: " + out[:200])
    ours, base = paired(lambda: wall(ours_cmd), lambda: wall(["sh", "-c", f"cat '{path}' > /dev/null"]))
    r = ours / base
    row(what + ": first answer from its body index (whole `dictprobe index lookup` process) vs reading the file",
        f"{ours*1000:.1f} ms", f"{base*1000:.1f} ms (cat)", f"{r:.2f}× the read", "≤ 3×", r <= 3)


# --- the other formats: the usual start against reading the file(s) once ---------------------

def some_headword(path, folder):
    """A headword of the dictionary that the body index answers (the first completion of a
    common prefix)."""
    for prefix in ("house", "dog", "a", "e", "1"):
        out = subprocess.run([DICTPROBE, "index", "prefix", path, "--dir", folder, prefix, "1"], capture_output=True,
                             text=True, check=True).stdout
        keys = json.loads(out.splitlines()[-1]).get("keys", [])
        if keys:
            return keys[0]
    raise RuntimeError("no headword found in " + path)


def read_files_cmd(read_paths):
    return ["sh", "-c", "cat " + " ".join(f"'{p}'" for p in read_paths) + " > /dev/null"]


def index_first_rows(what, path, read_paths):
    """A format the library loads index-first (library/format_loads.h). Usual start: one
    `dictprobe index lookup` process (loads through the format table from the fresh body index,
    the file itself is not parsed) after one untimed `dictprobe index build`; first opening: one
    `dictprobe lookup --text` process (the reader parses the file). Both against `cat` of the
    files the reader reads."""
    folder = os.path.join(WORK, "index-" + os.path.basename(path.rstrip("/")))
    t = time.perf_counter()
    subprocess.run([DICTPROBE, "index", "build", path, "--dir", folder], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    print(f"  {what}: body index ready in {time.perf_counter() - t:.1f} s (untimed; an index already fresh is kept)", file=sys.stderr, flush=True)
    word = some_headword(path, folder)
    ours_cmd = [DICTPROBE, "index", "lookup", path, "--dir", folder, word]
    out = subprocess.run(ours_cmd, capture_output=True, text=True, check=True).stdout
    if '"source":"index"' not in out or '"entries":0' in out:
        raise RuntimeError(f"the body index did not answer {word!r} for {path}: " + out[:200])
    mb = sum(os.path.getsize(p) for p in read_paths) / 1e6
    label = f"{what} ({mb:.0f} MB)"
    ours, base = paired(lambda: wall(ours_cmd), lambda: wall(read_files_cmd(read_paths)))
    r = ours / base
    row(f"{label}: first answer from its body index (whole `dictprobe index lookup` process) vs reading the file",
        f"{ours*1000:.1f} ms", f"{base*1000:.1f} ms (cat)", f"{r:.2f}× the read", "≤ 3×", r <= 3)
    parse_cmd = [DICTPROBE, "lookup", "--text", path, word]
    ours, base = paired(lambda: wall(parse_cmd), lambda: wall(read_files_cmd(read_paths)))
    row(f"{label}: first answer, first opening (parse, whole dictprobe process) vs reading the file",
        f"{ours*1000:.1f} ms", f"{base*1000:.1f} ms (cat)", f"{ours / base:.2f}× the read", "(reported)", None)


def bundle_files(bundle):
    return sorted(os.path.join(d, f) for d, _, fs in os.walk(bundle) for f in fs)


def formats_rows():
    w = lambda name: os.path.join(WORK, name)
    for what, path, reads in (
            ("MDict (generated, 500,000 keys)", w("mdict.mdx"), None),
            ("LSD (generated from freedict-eng-deu)", w("freedict-eng-deu.lsd"), None),
            ("XDXF (generated from freedict-eng-deu)", w("freedict-eng-deu.xdxf"), None),
            ("TEI (FreeDict eng-fra)", w("eng-fra.tei"), None),
            ("Babylon (generated from dictd data)", w("babylon.bgl"), None),
            ("Apple bundle (generated from WordNet lemmas)", w("apple/WordNet.dictionary"), "bundle"),
            ("WordNet (wordnet-base database files, zipped)", w("wordnet-base.zip"), None)):
        if not os.path.exists(path):
            rows.append((f"{what}: file missing ({path})", "", "", "", "", "—"))
            continue
        index_first_rows(what, path, bundle_files(path) if reads == "bundle" else [path])
    sdict = w("sdict.dct")
    if os.path.exists(sdict):
        words_file, words = words_for(sdict, "sdict")
        mb = os.path.getsize(sdict) / 1e6
        for mode, label in MODES:
            reading_row(f"Sdict (generated from dictd data, {mb:.0f} MB): first answer", sdict, words[0], False, 3,
                        mode=mode, label=f" ({label}) vs reading the file")
        rss_row("Sdict", sdict, words_file)


# --- the whole reader: a library of 20 Debian dictionaries, one process per look-up ----------

READER_WORDS = int(os.environ.get("PEERS_READER_WORDS", "50"))
MISSPELLINGS = int(os.environ.get("PEERS_MISSPELLINGS", "200"))
COPIED = ("wn", "gcide", "jargon", "devil", "freedict-eng-hin", "foldoc", "vera", "elements", "freedict-eng-deu",
          "freedict-deu-eng")
DROP_CACHES = "/proc/sys/vm/drop_caches"


def measured(cmd, env=None, out=None):
    """Runs `cmd` once: (seconds, peak RSS in KiB, exit status). The peak is what
    `/usr/bin/time -f %M` reports for the child. It is taken through /usr/bin/time, a process of
    about 2 MiB, because a child started straight from this script starts with this script's
    resident size already in its ru_maxrss (Linux keeps the high-water mark of the memory the
    child had before exec), which put a floor of some 80 MiB under every figure."""
    with tempfile.NamedTemporaryFile(mode="r", prefix="peers-rss-") as rss:
        t = time.perf_counter()
        p = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rss.name] + list(cmd),
                             stdout=out or subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        p.wait()
        seconds = time.perf_counter() - t
        peak = int((rss.read().strip().splitlines() or ["0"])[-1] or 0)
    return seconds, peak, p.returncode


def can_drop_caches():
    try:
        os.sync()
        with open(DROP_CACHES, "w") as f:
            f.write("3\n")
        return True
    except OSError:
        return False


def files_under(paths):
    for p in paths:
        if os.path.isdir(p):
            for d, _, fs in os.walk(p):
                for f in fs:
                    yield os.path.join(d, f)
        elif os.path.exists(p):
            yield p


def make_cold(paths):
    """Page cache dropped (the whole machine's, `echo 3 > /proc/sys/vm/drop_caches`, after a
    sync) or, where that is refused, the pages of `paths` evicted (posix_fadvise DONTNEED, what
    `vmtouch -e` does)."""
    if COLD_MODE == "drop":
        os.sync()
        with open(DROP_CACHES, "w") as f:
            f.write("3\n")
        return
    for f in files_under(paths):
        try:
            fd = os.open(f, os.O_RDONLY)
        except OSError:
            continue
        try:
            os.fdatasync(fd) if os.access(f, os.W_OK) else None
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        except OSError:
            pass
        finally:
            os.close(fd)


def make_warm(paths):
    """Every file of `paths` read once, so that a warm run meets no cold page."""
    for f in files_under(paths):
        try:
            with open(f, "rb") as inp:
                while inp.read(1 << 20):
                    pass
        except OSError:
            pass


COLD_MODE = os.environ.get("PEERS_COLD") or None


def stardict_headwords(ifo):
    """The headwords of a StarDict .idx (word, NUL, 32-bit offset, 32-bit size; 64-bit offsets
    are not used by the Debian files)."""
    data = open(ifo[:-4] + ".idx", "rb").read()
    words, i = [], 0
    while i < len(data):
        j = data.index(b"\0", i)
        words.append(data[i:j].decode("utf-8", "replace"))
        i = j + 9
    return words


def dictd_headwords(index):
    with open(index, encoding="utf-8", errors="replace") as f:
        return [line.split("\t", 1)[0] for line in f if "\t" in line and not line.startswith("00")]


def reader_library():
    """The 20 dictionaries: every dictd dictionary under /usr/share/dictd (at most 10), the two
    StarDict ones, the WordNet DSL, and copies of dictd dictionaries under other names up to 20."""
    dictd = sorted(os.path.join(DICTD, f) for f in os.listdir(DICTD) if f.endswith(".index"))[:10]
    stardict = [f"{STARDICT}/XMLittre.ifo", f"{STARDICT}/czech-cizi.ifo"]
    dsl = ["/usr/share/goldendict-wordnet/goldendict-wordnet.dsl.dz"]
    copies_dir = os.path.join(WORK, "reader", "copies")
    os.makedirs(copies_dir, exist_ok=True)
    copies = []
    wanted = 20 - len(dictd) - len(stardict) - len(dsl)
    sources = [n for n in COPIED if os.path.exists(f"{DICTD}/{n}.index")]
    for n in sources * 2:
        if len(copies) == wanted:
            break
        copy = f"{n}-copy{len(copies) // len(sources) + 1 if len(copies) >= len(sources) else ''}"
        for ext in (".index", ".dict.dz"):
            target = os.path.join(copies_dir, copy + ext)
            if not os.path.exists(target):
                shutil.copyfile(f"{DICTD}/{n}{ext}", target)
        copies.append(os.path.join(copies_dir, copy + ".index"))
    return dictd, stardict, dsl, copies


def library_cmd(data, *args):
    return [DICTPROBE, "library", "--data", data, *args]


def fresh_library(data, files):
    """A new library folder with `files` added: (seconds, peak KiB) of the add."""
    shutil.rmtree(data, ignore_errors=True)
    os.makedirs(data)
    seconds, peak, status = measured(library_cmd(data, "add", *files))
    if status != 0:
        raise RuntimeError("library add failed: " + " ".join(files))
    return seconds, peak


def build_indexes(data, workers=None):
    """`library index` (every index of every dictionary): (seconds, peak KiB, workers used)."""
    with tempfile.TemporaryFile() as out:
        cmd = library_cmd(data, "index", *(["--workers", str(workers)] if workers else []))
        seconds, peak, status = measured(cmd, out=out)
        out.seek(0)
        lines = [json.loads(l) for l in out.read().decode().splitlines() if l.startswith("{")]
    if status != 0:
        raise RuntimeError("library index failed: " + json.dumps(lines[-1:]))
    return seconds, peak, lines[-1].get("workers", workers)


def reader_lookup(data, word, env=None):
    """One whole `library lookup` process: (seconds, peak KiB, its JSON answer)."""
    with tempfile.TemporaryFile() as out:
        seconds, peak, status = measured(library_cmd(data, "lookup", word), env=env, out=out)
        out.seek(0)
        text = out.read().decode("utf-8", "replace")
    if status != 0:
        raise RuntimeError(f"library lookup {word!r} failed: {text[:300]}")
    return seconds, peak, json.loads(text.splitlines()[-1])


def pct(values, q):
    v = sorted(values)
    return v[min(len(v) - 1, max(0, int(round(q * (len(v) - 1)))))]


def shared_words(n):
    """`n` words that XMLittre, wn and gcide all have as headwords (lower case, letters only), so
    that every side finds each one: sdcv in XMLittre, dictd in wn and gcide, the reader in all."""
    french = {w.lower() for w in stardict_headwords(f"{STARDICT}/XMLittre.ifo")}
    english = set(dictd_headwords(f"{DICTD}/wn.index")) & set(w.lower() for w in dictd_headwords(f"{DICTD}/gcide.index"))
    common = sorted(w for w in french & english if w.isascii() and w.isalpha() and len(w) >= 4)
    rng = random.Random(20261215)
    return rng.sample(common, min(n, len(common)))


def one_edit_misspellings(n, known):
    """`n` one-edit misspellings (insert, delete, replace, swap of neighbours) of wn headwords
    of 4–12 letters a–z, none of them a headword of any dictd dictionary here: (misspelling,
    intended word)."""
    rng = random.Random(20261214)
    words = sorted(w for w in dictd_headwords(f"{DICTD}/wn.index") if w.isascii() and w.isalpha() and w.islower()
                   and 4 <= len(w) <= 12)
    letters = "abcdefghijklmnopqrstuvwxyz"
    out, seen = [], set()
    while len(out) < n:
        w = rng.choice(words)
        i = rng.randrange(len(w))
        kind = rng.choice("idrs")
        if kind == "i":
            m = w[:i] + rng.choice(letters) + w[i:]
        elif kind == "d":
            m = w[:i] + w[i + 1:]
        elif kind == "r":
            m = w[:i] + rng.choice(letters.replace(w[i], "")) + w[i + 1:]
        else:
            if i == len(w) - 1 or w[i] == w[i + 1]:
                continue
            m = w[:i] + w[i + 1] + w[i] + w[i + 2:]
        if m in known or m in seen:
            continue
        seen.add(m)
        out.append((m, w))
    return out


def headwords_in_order(answer):
    """The distinct headwords the reader shows, in its order (folded to lower case)."""
    out = []
    for e in answer.get("entries", []):
        for h in e.get("headwords", []):
            h = h.lower()
            if h not in out:
                out.append(h)
    return out


def dict_matches(cmd):
    """The distinct words `dict -f -m` lists, in its order (lower case)."""
    out = subprocess.run(cmd, capture_output=True, text=True, errors="replace").stdout
    words = []
    for line in out.splitlines():
        parts = line.split("\t")
        if len(parts) >= 4 and parts[3].lower() not in words:
            words.append(parts[3].lower())
    return words


def rotated_once(sides, rep):
    """Runs each of `sides` (name → function) once, in an order that rotates with `rep` and is
    reversed every other round, so that every side goes first, middle and last alike: name →
    result."""
    names = list(sides)
    order = names[rep % len(names):] + names[:rep % len(names)]
    if rep // len(names) % 2:
        order.reverse()
    return {n: sides[n]() for n in order}


def add_build_rows(what, builds, add_row):
    for workers, (seconds, peak, used) in builds.items():
        label = f"{used} worker{'s' if used > 1 else ''}" + (" (the default)" if workers is None else "")
        row(f"Reader, {what}: every index built (`library index`), {label}", f"{seconds:.1f} s",
            "", f"peak {peak / 1024:.0f} MiB", "peak ≤ 400 MiB", peak / 1024 <= 400)
    row(f"Reader, {what}: `library add` of all of them (nothing built)", f"{add_row[0]:.1f} s", "",
        f"peak {add_row[1] / 1024:.0f} MiB", "(reported)", None)


def reader_rows():
    global COLD_MODE
    if COLD_MODE is None:
        COLD_MODE = "drop" if can_drop_caches() else "evict"
    print(f"  reader: cold runs by {'dropping the page cache' if COLD_MODE == 'drop' else 'evicting the files (fadvise)'}",
          file=sys.stderr, flush=True)
    dictd, stardict, dsl, copies = reader_library()
    files = dictd + stardict + dsl + copies
    dictd_files = dictd + copies
    data_files = []
    for f in files:
        base = f[:-len(".index")] if f.endswith(".index") else f[:-len(".ifo")] if f.endswith(".ifo") else None
        data_files += [f] + ([base + ".dict.dz"] if f.endswith(".index") else
                             [base + ".idx", base + ".dict.dz"] if f.endswith(".ifo") else [])
    names = ", ".join(os.path.basename(f) for f in files)
    print(f"  reader: {len(files)} dictionaries ({len(dictd)} dictd, {len(stardict)} StarDict, {len(dsl)} DSL, "
          f"{len(copies)} dictd copies): {names}", file=sys.stderr, flush=True)
    what = f"{len(files)} dictionaries"

    # Index builds of the whole library, with the reader's default worker count and with one.
    data = os.path.join(WORK, "reader", "library")
    builds = {}
    extra = [int(n) for n in os.environ.get("PEERS_INDEX_WORKERS", "1").split(",") if n]
    # PEERS_READER_REUSE=1 keeps the library the last run built (no build rows): for trying the
    # look-up rows again on the same binary.
    reuse = os.environ.get("PEERS_READER_REUSE") == "1" and os.path.exists(os.path.join(data, "library"))
    for workers in ([] if reuse else [None] + extra):
        if workers and workers in {b[2] for b in builds.values()}:
            continue  # the default already is that count
        add_s, add_kib = fresh_library(data, files)
        seconds, peak, used = build_indexes(data, workers)
        builds[workers] = (seconds, peak, used)
        print(f"  reader: add {add_s:.1f} s ({add_kib / 1024:.0f} MiB); index with {used} worker(s) {seconds:.1f} s, "
              f"peak {peak / 1024:.0f} MiB", file=sys.stderr, flush=True)
        if workers is None:
            add_row = (add_s, add_kib)
    if builds:
        add_build_rows(what, builds, add_row)
    # The library the look-ups use: the last build's (a fresh add, every index built).
    after_add = os.path.join(WORK, "reader", "library-added")
    fresh_library(after_add, files)
    words = shared_words(READER_WORDS)
    s, k, answer = reader_lookup(after_add, words[0])
    s2, k2, _ = reader_lookup(after_add, words[1])
    row(f"Reader, {what}: look-up right after `add` (first start, then the second)", f"{s*1000:.0f} / {s2*1000:.0f} ms",
        "", f"peak {k / 1024:.0f} / {k2 / 1024:.0f} MiB", "(reported)", None)
    shutil.rmtree(after_add, ignore_errors=True)

    sdcv_dir = sdcv_data(stardict)
    sdcv_home = os.path.join(WORK, "reader", "home")
    os.makedirs(sdcv_home, exist_ok=True)
    sdcv_env = dict(os.environ, HOME=sdcv_home)
    server = Dictd(dictd_files)
    try:
        reader_lookup(data, words[0])  # the first start after the build, untimed
        measured(["sdcv", "--data-dir", sdcv_dir, "-n", words[0]], env=sdcv_env)
        measured(server.client(words[0]))
        ours_paths = [data] + data_files + [DICTPROBE]
        sdcv_paths = [os.path.realpath(f) for f in files_under([sdcv_dir])] + [shutil.which("sdcv")]
        dict_paths = [f for i in dictd_files for f in (i, i[:-len(".index")] + ".dict.dz")] + [shutil.which("dict")]
        results = {}
        for temperature in ("cold", "warm"):
            ours_t, ours_k, sdcv_t, sdcv_k, dict_t, answered = [], [], [], [], [], 0
            if temperature == "warm":
                make_warm(ours_paths + sdcv_paths + dict_paths)
            for i, w in enumerate(words):
                def ours():
                    if temperature == "cold":
                        make_cold(ours_paths)
                    return reader_lookup(data, w)
                def sdcv():
                    if temperature == "cold":
                        make_cold(sdcv_paths)
                    return measured(["sdcv", "--data-dir", sdcv_dir, "-n", w], env=sdcv_env)
                def client():
                    if temperature == "cold":
                        make_cold(dict_paths)
                    return measured(server.client(w))
                got = rotated_once({"ours": ours, "sdcv": sdcv, "dict": client}, i)
                ours_t.append(got["ours"][0]); ours_k.append(got["ours"][1])
                answered += got["ours"][2].get("match") == "exact"
                sdcv_t.append(got["sdcv"][0]); sdcv_k.append(got["sdcv"][1])
                dict_t.append(got["dict"][0])
            results[temperature] = (ours_t, ours_k, sdcv_t, sdcv_k, dict_t, answered)
    finally:
        server.stop()
    for temperature, (ours_t, ours_k, sdcv_t, sdcv_k, dict_t, answered) in results.items():
        p50, p90 = pct(ours_t, .5), pct(ours_t, .9)
        goal = 1 if temperature == "warm" else 1.5
        for peer, times, label in (("sdcv", sdcv_t, f"sdcv -n over the {len(stardict)} StarDict dictionaries"),
                                   ("dict", dict_t, f"dict against dictd serving the {len(dictd_files)} dictd files")):
            q50, q90 = pct(times, .5), pct(times, .9)
            r = p50 / q50
            binding = peer == "sdcv"
            row(f"Reader, {what}: whole-process look-up, {temperature} (p50 / p90 over {len(words)} words; "
                f"{answered} exact) vs {label}", f"{p50*1000:.0f} / {p90*1000:.0f} ms",
                f"{q50*1000:.0f} / {q90*1000:.0f} ms ({peer})", f"{r:.2f}× the peer's p50",
                f"≤ {goal}×" if binding else "(reported)", r <= goal if binding else None)
        row(f"Reader, {what}: peak RSS of the look-up process, {temperature} (p50 / max)",
            f"{pct(ours_k, .5) / 1024:.0f} / {max(ours_k) / 1024:.0f} MiB", f"{pct(sdcv_k, .5) / 1024:.0f} MiB (sdcv)",
            "", "≤ 120 MiB", max(ours_k) / 1024 <= 120)
    misspelling_rows(data, what, dictd_files)


def misspelling_rows(data, what, dictd_files):
    known = set()
    for index in dictd_files:
        known.update(w.lower() for w in dictd_headwords(index))
    pairs = one_edit_misspellings(MISSPELLINGS, known)
    server = Dictd(dictd_files)
    ours_t, dict_t = [], []
    ours_first = ours_five = dict_first = dict_five = dict_listed = 0
    try:
        measured(server.client("-m", "-s", "lev", pairs[0][0]))
        for i, (m, w) in enumerate(pairs):
            def ours():
                s, _, answer = reader_lookup(data, m)
                return s, headwords_in_order(answer)
            def client():
                cmd = server.client("-f", "-m", "-s", "lev", m)
                t = time.perf_counter()
                words = dict_matches(cmd)
                return time.perf_counter() - t, words
            if i % 2 == 0:
                a = ours(); b = client()
            else:
                b = client(); a = ours()
            ours_t.append(a[0]); dict_t.append(b[0])
            ours_first += a[1][:1] == [w]; ours_five += w in a[1][:5]
            dict_first += b[1][:1] == [w]; dict_five += w in b[1][:5]; dict_listed += w in b[1]
    finally:
        server.stop()
    n = len(pairs)
    row(f"Reader, {what}: {n} one-edit misspellings of wn headwords, intended word first / in the first five",
        f"{ours_first} / {ours_five} of {n}",
        f"{dict_first} / {dict_five} of {n} (dict -m -s lev; listed at all {dict_listed})", "",
        "≥ 190 / ≥ 198", ours_first >= 190 and ours_five >= 198)
    p50, p90, q50, q90 = pct(ours_t, .5), pct(ours_t, .9), pct(dict_t, .5), pct(dict_t, .9)
    row(f"Reader, {what}: misspelling, whole process `library lookup` (p50 / p90 over {n}) vs `dict -m -s lev`",
        f"{p50*1000:.0f} / {p90*1000:.0f} ms", f"{q50*1000:.0f} / {q90*1000:.0f} ms (dict)", f"{p50 / q50:.2f}× the peer's p50",
        "≤ 1×", p50 <= q50)


def main():
    print(f"cores: {os.cpu_count()}, load: {os.getloadavg()[0]:.1f}, reps: {REPS}", file=sys.stderr)
    only = os.environ.get("PEERS_ONLY", "")
    def want(k): return not only or k in only.split(",")
    if want("stardict"): stardict_rows()
    if want("dictd"):
        for name in ("wn", "gcide"):
            dictd_rows(name)
    if want("zim") and os.path.exists(os.path.join(WORK, "wordnet.zim")): zim_rows(os.path.join(WORK, "wordnet.zim"))
    if want("slob") and os.path.exists(os.path.join(WORK, "wordnet.slob")): slob_rows(os.path.join(WORK, "wordnet.slob"))
    if want("dsl"):
        g = os.path.join(WORK, "gcide.dsl")
        dsl_rows("/usr/share/goldendict-wordnet/goldendict-wordnet.dsl.dz", g if os.path.exists(g) else None)
    if want("formats"): formats_rows()
    if want("reader"): reader_rows()
    load = os.getloadavg()[0]
    print(f"\n{os.cpu_count()} cores (nproc), load average {load:.1f} at the end, {REPS} paired repetitions, medians.\n")
    print("| comparison | ours | peer / baseline | ratio | goal | met |")
    print("|---|---|---|---|---|---|")
    for r in rows:
        print("| " + " | ".join(r) + " |")


main()
