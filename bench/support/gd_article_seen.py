#!/usr/bin/env python3
"""Waits until GoldenDict (process PID) shows an article in its main window and prints the moment
(epoch ms). GoldenDict's window title does not name the word, so the window is watched: an article
is shown once the "Found in Dictionaries" pane (the right third of the window, below the toolbar)
holds a selected row, which it lists from the loaded article page. The window is grabbed with xwd
(32-bit TrueColor under Xvfb) and the selection's blue pixels are counted.
Usage: gd_article_seen.py PID [TIMEOUT_S] [XWD_OUT]   exit 1 on timeout."""
import struct, subprocess, sys, time

def windows_of(pid):
    return subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(pid), '--name', '^GoldenDict$'],
                          capture_output=True, text=True).stdout.split()

def grab(window):
    data = subprocess.run(['xwd', '-silent', '-id', window], capture_output=True).stdout
    if len(data) < 100: return None
    h = struct.unpack('>25I', data[:100])
    header_size, width, height, byte_order, bpp, bytes_per_line, ncolors = h[0], h[4], h[5], h[7], h[11], h[12], h[19]
    if bpp != 32: return None
    start = header_size + ncolors * 12
    pixels = data[start:start + bytes_per_line * height]
    if len(pixels) < bytes_per_line * height: return None
    return width, height, bytes_per_line, byte_order, pixels, data

def selection_pixels(image):
    width, height, stride, order, pixels, _ = image
    count = 0
    for y in range(max(60, height // 10), height // 2, 2):
        row = y * stride
        for x in range(width * 2 // 3, width - 4, 2):
            p = row + 4 * x
            if order == 0: b, g, r = pixels[p], pixels[p + 1], pixels[p + 2]
            else: r, g, b = pixels[p + 1], pixels[p + 2], pixels[p + 3]
            if b > 150 and r < 110 and b - r > 80: count += 1
    return count

def main():
    pid = int(sys.argv[1])
    deadline = time.time() + (float(sys.argv[2]) if len(sys.argv) > 2 else 120)
    out = sys.argv[3] if len(sys.argv) > 3 else None
    while time.time() < deadline:
        for window in windows_of(pid):
            image = grab(window)
            if image and selection_pixels(image) > 150:
                print(int(time.time() * 1000), flush=True)
                if out:
                    with open(out, 'wb') as f: f.write(image[5])
                return 0
        time.sleep(0.02)
    return 1

if __name__ == '__main__':
    sys.exit(main())
