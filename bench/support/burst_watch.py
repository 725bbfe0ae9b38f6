#!/usr/bin/env python3
"""A library that changes all at once, in the open window: starts TARNWICK --data DATA (on
DISPLAY), hands it WORD and waits until its UI thread (the main thread) has been idle for a
second; then sets the modification time of every FILE given, hands WORD over again and watches
the UI thread until every dictionary has been loaded again (COUNT lines "loaded again from its
files" in the window's log) and the thread is idle for a second. The thread's time running and
waiting for a core is read from /proc/PID/task/PID/schedstat every 2 ms; a stretch in which it
ran or waited to run at least 90 % of the time is a stall (its event loop was not waiting for
events: the window answered nothing meanwhile, also on a loaded machine). Prints one line:
  busy_s B longest_stall_ms L reloaded_s R stalls_over_100ms K samples S
busy_s: the UI thread's CPU time from the touch to the end; reloaded_s: wall time from the touch
until the last dictionary was loaded again. With no FILE and COUNT 0: the hand-over alone, for
comparison. Exit 1 when it does not end within TIMEOUT_S.
Usage: burst_watch.py TARNWICK DATA WORD COUNT LOG TIMEOUT_S FILE..."""
import collections, os, subprocess, sys, time


def cpu_ns(pid):
    with open(f'/proc/{pid}/task/{pid}/schedstat') as f:
        return int(f.read().split()[0])


def busy_ns(pid):
    """Time on a core plus time waiting in the run queue."""
    with open(f'/proc/{pid}/task/{pid}/schedstat') as f:
        fields = f.read().split()
        return int(fields[0]) + int(fields[1])


def wait_idle(pid, quiet_s=1.0, timeout_s=600):
    """Waits until the thread used under 5 % of a core over `quiet_s`."""
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        start, used = time.monotonic(), cpu_ns(pid)
        time.sleep(quiet_s)
        if (cpu_ns(pid) - used) / 1e9 < 0.05 * (time.monotonic() - start):
            return True
    return False


def reloads(log):
    with open(log, errors='replace') as f:
        return f.read().count('loaded again from its files')


def main():
    tarnwick, data, word, count, log, timeout_s = sys.argv[1:7]
    files, count, timeout_s = sys.argv[7:], int(count), float(timeout_s)
    env = {**os.environ, 'QTWEBENGINE_DISABLE_SANDBOX': '1'}
    with open(log, 'w') as err:
        window = subprocess.Popen([tarnwick, '--data', data, word], stdout=subprocess.DEVNULL, stderr=err, env=env)
    try:
        time.sleep(2)  # the window's own start
        if not wait_idle(window.pid):
            sys.exit('the window never went idle')
        before = reloads(log)
        touched = time.monotonic()
        for path in files:  # none: the hand-over alone, for comparison
            os.utime(path)
        hand = subprocess.Popen([tarnwick, '--data', data, word], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, env=env)
        start_cpu = cpu_ns(window.pid)
        last_t, last_busy, last_cpu = touched, busy_ns(window.pid), start_cpu
        stall, longest, over, samples = 0.0, 0.0, 0, 0
        reloaded, next_log = None, touched
        history = collections.deque()  # (time, CPU time) over the last second
        while True:
            time.sleep(0.002)
            now, busy, used = time.monotonic(), busy_ns(window.pid), cpu_ns(window.pid)
            samples += 1
            if busy - last_busy >= 0.9 * (now - last_t) * 1e9:
                stall += now - last_t
            else:
                if stall > 0.1:
                    over += 1
                longest, stall = max(longest, stall), 0.0
            history.append((now, used))
            while len(history) > 1 and history[1][0] <= now - 1.0:
                history.popleft()
            last_t, last_busy, last_cpu = now, busy, used
            if reloaded is None and now >= next_log:
                next_log = now + 0.1
                if reloads(log) - before >= count:
                    reloaded = now - touched
            # Done once everything is loaded again and the thread used under 5 % over a second.
            if (reloaded is not None and now - history[0][0] >= 1.0 and
                    used - history[0][1] < 0.05 * (now - history[0][0]) * 1e9):
                break
            if now - touched > timeout_s:
                print(f'timeout: {reloads(log) - before} of {count} loaded again', file=sys.stderr)
                sys.exit(1)
        longest = max(longest, stall)
        hand.wait(timeout=30)
        print(f'busy_s {(cpu_ns(window.pid) - start_cpu) / 1e9:.2f} longest_stall_ms {longest * 1000:.0f} '
              f'reloaded_s {reloaded:.2f} stalls_over_100ms {over} samples {samples}')
    finally:
        window.terminate()
        try:
            window.wait(timeout=30)
        except subprocess.TimeoutExpired:
            window.kill()
            window.wait()


if __name__ == '__main__':
    main()
