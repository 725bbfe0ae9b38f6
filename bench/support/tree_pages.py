#!/usr/bin/env python3
"""Prints the resident memory (KiB) a set of processes holds together, each physical page counted
once however many of them map it: the pages of their mappings that are present in memory
(/proc/PID/pagemap, read as root), deduplicated by page frame. Unlike PSS it does not depend on
what other processes of the machine map the same libraries (the web engine's library is shared
with every other program using it, and its PSS share falls as they start).
Usage: tree_pages.py PID...   (root: without CAP_SYS_ADMIN page frames read as 0 and it exits 1)"""
import struct, sys

PAGE = 4096

def frames(pid, seen):
    with open(f'/proc/{pid}/smaps') as smaps, open(f'/proc/{pid}/pagemap', 'rb') as pagemap:
        start = end = 0
        for line in smaps:
            head = line.split(None, 1)[0]
            if '-' in head and not head.endswith(':'):
                start, end = (int(x, 16) for x in head.split('-'))
            elif head == 'Rss:' and int(line.split()[1]) > 0:
                pagemap.seek(start // PAGE * 8)
                data = pagemap.read((end - start) // PAGE * 8)
                for (entry,) in struct.iter_unpack('<Q', data):
                    if entry >> 63 & 1:
                        frame = entry & ((1 << 55) - 1)
                        if frame == 0: raise PermissionError('page frames hidden: run as root')
                        seen.add(frame)

def main():
    seen = set()
    for pid in sys.argv[1:]:
        try:
            frames(pid, seen)
        except (FileNotFoundError, ProcessLookupError):
            pass  # the process ended meanwhile
    print(len(seen) * PAGE // 1024)

if __name__ == '__main__':
    try:
        main()
    except PermissionError as error:
        print(error, file=sys.stderr)
        sys.exit(1)
