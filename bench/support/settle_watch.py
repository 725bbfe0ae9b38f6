#!/usr/bin/env python3
"""Times an action by the screen: how long until the article it asks for is on screen and still.
The screen is grabbed every 10 ms (screen_watch, on DISPLAY); ACTION runs in bash (it starts a
program in the background or sends keys) right after the first grab. Whenever the screen has been
still for QUIET_MS, that frame is read with tesseract: it shows the article once WORD is read at
least MIN_COUNT times (the search field holds it once; the article's header and text add the
others). The article has settled at the last change before that still frame, provided nothing
changed while it was read. It was first readable at the earliest frame from which every frame up
to the settled one reads the same way. Both are printed in ms from the action's start, then the
capture's own cost (screen_watch's cost line):
  t0 EPOCH_MS settled MS readable MS frames N cost grabs G cpu_ms C wall_ms W grab_us_p50 ... interval_us_p99 J
Exit 1 when no frame shows the article before TIMEOUT_S.
Usage: settle_watch.py WATCH_BIN FRAMES_DIR WORD ACTION [QUIET_MS [TIMEOUT_S [MIN_COUNT [KEEP_PPM]]]]
The reading runs on the cores of OCR_CORES when set (e.g. "0-3"), apart from the program's."""
import os, re, select, shutil, subprocess, sys, time


def ocr_count(path, word):
    command = ['tesseract', path, 'stdout', '--psm', '3']
    if os.environ.get('OCR_CORES'):
        command = ['taskset', '-c', os.environ['OCR_CORES']] + command
    text = subprocess.run(command, capture_output=True, text=True, env={**os.environ, 'OMP_THREAD_LIMIT': '1'}).stdout
    return len(re.findall(r'(?<![a-z])' + re.escape(word.lower()) + r'(?![a-z])', text.lower()))


class Lines:
    """The grabber's output lines, with a time limit on waiting for the next one."""

    def __init__(self, fd):
        self.fd, self.buffer = fd, b''

    def waiting(self, wait_s):
        """Whether output is there to read (within `wait_s`), without taking it."""
        return bool(self.buffer) or bool(select.select([self.fd], [], [], wait_s)[0])

    def next(self, wait_s):
        while b'\n' not in self.buffer:
            ready, _, _ = select.select([self.fd], [], [], wait_s)
            if not ready:
                return None
            chunk = os.read(self.fd, 65536)
            if not chunk:
                return ''
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b'\n', 1)
        return line.decode()


def main():
    watch, frames_dir, word, action = sys.argv[1:5]
    quiet = sys.argv[5] if len(sys.argv) > 5 else '500'
    timeout = float(sys.argv[6]) if len(sys.argv) > 6 else 120
    min_count = int(sys.argv[7]) if len(sys.argv) > 7 else 3
    keep = sys.argv[8] if len(sys.argv) > 8 else None
    os.makedirs(frames_dir, exist_ok=True)
    grabber = subprocess.Popen([watch, frames_dir, '10', quiet, str(int(timeout * 1000) + 5000)],
                               stdout=subprocess.PIPE)
    lines = Lines(grabber.stdout.fileno())
    while not (lines.next(10) or 'frame 0 ').startswith('frame 0 '):
        pass
    frames = {}  # N -> epoch ms
    latest = -1
    t0 = time.time() * 1000
    subprocess.run(['bash', '-c', action], check=True)
    settled = None
    deadline = time.time() + timeout
    while settled is None and time.time() < deadline:
        line = lines.next(1)
        if not line:
            continue
        parts = line.split()
        if parts[0] == 'frame':
            frames[int(parts[1])] = int(parts[2])
            latest = int(parts[1])
        elif parts[0] == 'quiet':
            n = int(parts[1])
            if n > 0 and n == latest and frames[n] >= t0 and \
                    ocr_count(f'{frames_dir}/frame-{n:04d}.ppm', word) >= min_count and not lines.waiting(0.05):
                settled = n  # still while it was read, too
    grabber.terminate()
    cost = 'cost'
    while (line := lines.next(5)):
        if line.startswith('cost '):
            cost = line
    grabber.wait()
    if settled is None:
        print('no settled article', cost, file=sys.stderr)
        return 1
    readable = settled
    n = settled - 1
    while n in frames and frames[n] >= t0 and os.path.exists(f'{frames_dir}/frame-{n:04d}.ppm') and ocr_count(f'{frames_dir}/frame-{n:04d}.ppm', word) >= min_count:
        readable = n
        n -= 1
    if keep:
        shutil.copy(f'{frames_dir}/frame-{settled:04d}.ppm', keep)
    shutil.rmtree(frames_dir, ignore_errors=True)
    print(f't0 {t0:.0f} settled {frames[settled] - t0:.0f} readable {frames[readable] - t0:.0f} frames {settled} {cost}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
