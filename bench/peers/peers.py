#!/usr/bin/env python3
"""Paired comparisons of our readers with their peers on the same files (bench/peers.sh runs it).

Every comparison runs each side REPS times, the two sides back to back and their order swapped
each repetition, so that load on a shared machine falls on both alike; the medians are compared.
Prints a table of ratios (peer time / our time: above 1 means we are faster; for the "within N×
of reading the file" rows, our time / the file's reading time, goal at most N).

The first answer of the readers that keep opening snapshots (StarDict, dictd, ZIM, Slob, Sdict) is
measured twice: "first opening" (TARNWICK_OPENINGS names a fresh empty folder for every run, so
nothing is restored and the snapshot is written) and "usual start" (TARNWICK_OPENINGS names a
folder one untimed run has filled, as the library's R/Openings is at every later start). The
goals apply to the usual start; look-ups are timed at the usual start too.

  peers.py BUILD-DIR WORK-DIR
"""
import json
import os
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
MODES = (("usual", "usual start"), ("first", "first opening"))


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
    rows.append((f"{what}: peak RSS after the look-ups, first opening / usual start", f"{first:.1f} / {usual:.1f} MiB",
                 "", f"{usual / first:.2f}× at the usual start", "(reported)", "—"))


# --- dictd: a server of our own on 127.0.0.1, timed by a client that waits for no ACK ----------

class Dictd:
    def __init__(self, name):
        self.tmp = tempfile.mkdtemp(prefix="peers-dictd-")
        os.chmod(self.tmp, 0o755)
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0)); self.port = s.getsockname()[1]
        conf = os.path.join(self.tmp, "dictd.conf")
        self.pid_file = os.path.join(self.tmp, "dictd.pid")
        with open(conf, "w") as f:
            f.write("global {\n  listen_to 127.0.0.1\n}\naccess {\n  allow 127.0.0.1\n}\n")
            f.write(f'database {name} {{\n  data "{DICTD}/{name}.dict.dz"\n  index "{DICTD}/{name}.index"\n}}\n')
        os.chmod(conf, 0o644)
        self.name = name
        subprocess.run(["dictd", "--config", conf, "-p", str(self.port), "--listen-to", "127.0.0.1",
                        "--pid-file", self.pid_file], check=True)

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

    def per_word(self, words):
        """Mean seconds per DEFINE on one fresh connection (a fresh dictd child: cold chunks)."""
        for _ in range(200):
            try:
                conn = socket.create_connection(("127.0.0.1", self.port)); break
            except OSError:
                time.sleep(0.05)
        else:
            raise RuntimeError("dictd did not start")
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        quick = getattr(socket, "TCP_QUICKACK", 12)
        buf = b""

        def read_line():
            nonlocal buf
            while b"\n" not in buf:
                chunk = conn.recv(65536)
                conn.setsockopt(socket.IPPROTO_TCP, quick, 1)  # the kernel clears it after each ACK
                if not chunk:
                    raise RuntimeError("connection closed")
                buf += chunk
            line, _, buf = buf.partition(b"\n")
            return line

        read_line()  # banner
        found = 0
        t = time.perf_counter()
        for w in words:
            conn.sendall(f'DEFINE {self.name} "{w}"\r\n'.encode())
            while True:
                line = read_line()
                code = line[:3]
                if code == b"151":
                    found += 1
                    while read_line() != b".\r":
                        pass
                elif code in (b"250", b"552", b"550", b"501", b"500"):
                    break
        elapsed = time.perf_counter() - t
        conn.sendall(b"QUIT\r\n"); conn.close()
        return elapsed / len(words), found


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
    server = Dictd(name)
    try:
        a, b = paired(lambda: probe(index, words_file)["cold_us"], lambda: server.per_word(words)[0] * 1e6)
    finally:
        server.stop()
    r = b / a
    row(f"dictd {name}: cold look-up as text, per word ({len(words)} words)", f"{a:.0f} µs",
        f"{b:.0f} µs (dictd, NODELAY+QUICKACK)", f"{r:.1f}× ahead", "≥ 3×", r >= 3)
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
    empty = os.path.join(WORK, "empty.words")
    open(empty, "w").close()

    def sdcv_per_word():
        # Without -n sdcv reads its words from standard input, one a line.
        t_n = wall(["sdcv", "-e", "-u", book], stdin=open(words_file, "rb"))
        t_0 = wall(["sdcv", "-e", "-u", book], stdin=open(empty, "rb"))
        return (t_n - t_0) / len(words) * 1e6
    a, b = paired(lambda: probe(ifo, words_file)["cold_us"], sdcv_per_word)
    r = b / a
    row(f"StarDict XMLittre: cold look-up as text, per word ({len(words)} words)", f"{a:.0f} µs",
        f"{b:.0f} µs (sdcv)", f"{r:.1f}× ahead", "≥ 3×", r >= 3)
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
    if gcide_dsl:
        mb = os.path.getsize(gcide_dsl) / 1e6
        reading_row(f"DSL from gcide (UTF-8, {mb:.0f} MB): first answer, parsed (first opening) vs reading the file",
                    gcide_dsl, "dog", False, 3)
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
    row(what + ": first answer, usual start (body index, whole dictprobe process) vs reading the file",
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
    row(f"{label}: first answer, usual start (body index, whole dictprobe process) vs reading the file",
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
    load = os.getloadavg()[0]
    print(f"\n{os.cpu_count()} cores (nproc), load average {load:.1f} at the end, {REPS} paired repetitions, medians.\n")
    print("| comparison | ours | peer / baseline | ratio | goal | met |")
    print("|---|---|---|---|---|---|")
    for r in rows:
        print("| " + " | ".join(r) + " |")


main()
