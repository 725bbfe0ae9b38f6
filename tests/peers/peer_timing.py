#!/usr/bin/env python3
"""Times the peers on the same look-ups as our bench drivers (bench/dictd_bench.cpp and
bench/stardict_bench.cpp write their 1,000 words with TARNWICK_BENCH_WORDS=<file>).

  peer_timing.py dictd <database> <index> <data> <words-file>
      starts Debian's dictd on 127.0.0.1 (a free port, a private configuration naming only that
      database, a pid file), sends every word as one DEFINE over a single connection, prints
      the time per word and stops the server.
  peer_timing.py sdcv <bookname> <words-file>
      runs one sdcv process that reads the words from standard input.
"""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class QuickAckReader:
    """Reads lines from a socket, acknowledging every segment at once (TCP_QUICKACK after each
    recv; the kernel clears it again): with delayed ACKs dictd's next segment waits ~40 ms on
    Nagle, and the timing would measure that stall instead of dictd."""

    def __init__(self, conn):
        self.conn = conn
        self.buf = b""

    def readline(self):
        while b"\n" not in self.buf:
            self.conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
            chunk = self.conn.recv(65536)
            if not chunk:
                line, self.buf = self.buf, b""
                return line
            self.buf += chunk
        line, _, self.buf = self.buf.partition(b"\n")
        return line + b"\n"


def read_reply(f):
    """Reads one DEFINE reply; returns the number of definitions."""
    count = 0
    while True:
        line = f.readline()
        if not line:
            raise RuntimeError("connection closed")
        code = line[:3]
        if code == b"151":
            count += 1
            while f.readline() not in (b".\r\n", b""):
                pass
        elif code in (b"250", b"552", b"550", b"501", b"500"):
            return count


def time_dictd(database, index, data, words):
    with tempfile.TemporaryDirectory() as tmp:
        os.chmod(tmp, 0o755)  # dictd drops privileges before it reads its configuration
        conf = os.path.join(tmp, "dictd.conf")
        pid_file = os.path.join(tmp, "dictd.pid")
        port = free_port()
        with open(conf, "w") as f:
            f.write("global {\n  listen_to 127.0.0.1\n}\naccess {\n  allow 127.0.0.1\n}\n")
            f.write(f'database {database} {{\n  data "{data}"\n  index "{index}"\n}}\n')
        os.chmod(conf, 0o644)
        t0 = time.perf_counter()
        subprocess.run(["dictd", "--config", conf, "-p", str(port), "--listen-to", "127.0.0.1",
                        "--pid-file", pid_file], check=True)
        try:
            for _ in range(200):
                try:
                    conn = socket.create_connection(("127.0.0.1", port))
                    break
                except OSError:
                    time.sleep(0.05)
            else:
                raise RuntimeError("dictd did not start")
            ready = time.perf_counter() - t0
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            f = QuickAckReader(conn)
            f.readline()  # banner
            found = 0
            t1 = time.perf_counter()
            for w in words:
                conn.sendall(f"DEFINE {database} \"{w}\"\r\n".encode())
                found += read_reply(f)
            elapsed = time.perf_counter() - t1
            conn.sendall(b"QUIT\r\n")
            conn.close()
        finally:
            for _ in range(40):
                if os.path.exists(pid_file):
                    break
                time.sleep(0.05)
            with open(pid_file) as p:
                os.kill(int(p.read().strip()), signal.SIGTERM)
        print(f"dictd {database}: ready after {ready * 1000:.0f} ms; {len(words)} DEFINEs over one connection, "
              f"{found} definitions, {elapsed / len(words) * 1e6:.0f} us per word")


def time_sdcv(bookname, words):
    text = "\n".join(words) + "\n"
    t0 = time.perf_counter()
    subprocess.run(["sdcv", "-u", bookname], input=b"", stdout=subprocess.DEVNULL, check=False)
    start = time.perf_counter() - t0
    t1 = time.perf_counter()
    subprocess.run(["sdcv", "-e", "-u", bookname], input=text.encode(), stdout=subprocess.DEVNULL, check=False)
    total = time.perf_counter() - t1
    print(f"sdcv {bookname}: start-up {start * 1000:.0f} ms; {len(words)} words from standard input in "
          f"{total * 1000:.0f} ms, {(total - start) / len(words) * 1e6:.0f} us per word after start-up")


def main():
    if sys.argv[1] == "dictd":
        _, _, database, index, data, words_file = sys.argv
        time_dictd(database, index, data, open(words_file, encoding="utf-8").read().split("\n")[:-1])
    else:
        _, _, bookname, words_file = sys.argv
        time_sdcv(bookname, open(words_file, encoding="utf-8").read().split("\n")[:-1])


if __name__ == "__main__":
    main()
