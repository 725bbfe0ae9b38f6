/* screen_watch: grabs the whole screen of an X display (DISPLAY) every INTERVAL_MS through
 * MIT-SHM and keeps every frame that differs from the one before as OUTDIR/frame-NNNN.ppm.
 * A change no wider than 3 pixels (a text cursor blinking) or no taller than 30 (one line: a
 * status bar's message, a busy bar) is not counted as a change.
 * On stdout, one line per event, flushed:
 *   start EPOCH_MS                       capturing
 *   frame N EPOCH_MS X Y W H             frame N kept, grabbed at EPOCH_MS; the changed box (frame
 *                                        0 is the screen as it was at the start)
 *   quiet N EPOCH_MS                     no change for QUIET_MS since frame N (grabbed at EPOCH_MS)
 * It runs until SIGTERM/SIGINT or TIMEOUT_MS, then writes its own cost on stdout:
 *   cost grabs G cpu_ms C wall_ms W grab_us_p50 A grab_us_p99 B interval_us_p50 I interval_us_p99 J
 * (the grab is XShmGetImage plus the comparison; the interval is the time between grab starts).
 * Usage: screen_watch OUTDIR [INTERVAL_MS [QUIET_MS [TIMEOUT_MS]]]   (defaults 10, 400, 120000) */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

enum { kKept = 100 };
static volatile sig_atomic_t stopping = 0;
static void on_signal(int sig) { (void)sig; stopping = 1; }

static int64_t now_us(clockid_t clock) {
  struct timespec t;
  clock_gettime(clock, &t);
  return (int64_t)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

static int by_value(const void* a, const void* b) {
  const int64_t x = *(const int64_t*)a, y = *(const int64_t*)b;
  return (x > y) - (x < y);
}

static int64_t percentile(int64_t* v, size_t n, double p) {
  if (n == 0) return 0;
  qsort(v, n, sizeof *v, by_value);
  size_t i = (size_t)(p * (double)(n - 1) + 0.5);
  return v[i < n ? i : n - 1];
}

/* Writes a 32-bit BGRx image as a binary PPM. */
static int write_ppm(const char* path, const XImage* image) {
  FILE* f = fopen(path, "wb");
  if (!f) return -1;
  fprintf(f, "P6\n%d %d\n255\n", image->width, image->height);
  unsigned char* row = malloc((size_t)image->width * 3);
  for (int y = 0; y < image->height; ++y) {
    const unsigned char* src = (const unsigned char*)image->data + (size_t)y * image->bytes_per_line;
    for (int x = 0; x < image->width; ++x) {
      row[3 * x] = src[4 * x + 2];
      row[3 * x + 1] = src[4 * x + 1];
      row[3 * x + 2] = src[4 * x];
    }
    fwrite(row, 3, (size_t)image->width, f);
  }
  free(row);
  return fclose(f);
}

/* The box of pixels that differ between `a` and `b` (width 0 when none). */
static void changed_box(const XImage* a, const char* b, int* x0, int* y0, int* w, int* h) {
  int minx = a->width, miny = a->height, maxx = -1, maxy = -1;
  for (int y = 0; y < a->height; ++y) {
    const uint32_t* p = (const uint32_t*)(a->data + (size_t)y * a->bytes_per_line);
    const uint32_t* q = (const uint32_t*)(b + (size_t)y * a->bytes_per_line);
    if (memcmp(p, q, (size_t)a->width * 4) == 0) continue;
    int l = 0, r = a->width - 1;
    while (((p[l] ^ q[l]) & 0xffffff) == 0 && l < r) ++l;
    while (((p[r] ^ q[r]) & 0xffffff) == 0 && r > l) --r;
    if (((p[l] ^ q[l]) & 0xffffff) == 0) continue;
    if (l < minx) minx = l;
    if (r > maxx) maxx = r;
    if (y < miny) miny = y;
    maxy = y;
  }
  *x0 = minx; *y0 = miny;
  *w = maxx < 0 ? 0 : maxx - minx + 1;
  *h = maxy < 0 ? 0 : maxy - miny + 1;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: screen_watch OUTDIR [INTERVAL_MS [QUIET_MS [TIMEOUT_MS]]]\n");
    return 2;
  }
  const char* outdir = argv[1];
  const int64_t interval = (argc > 2 ? atoll(argv[2]) : 10) * 1000;
  const int64_t quiet = (argc > 3 ? atoll(argv[3]) : 400) * 1000;
  const int64_t timeout = (argc > 4 ? atoll(argv[4]) : 120000) * 1000;
  signal(SIGTERM, on_signal);
  signal(SIGINT, on_signal);

  Display* display = XOpenDisplay(NULL);
  if (!display || !XShmQueryExtension(display)) {
    fprintf(stderr, "screen_watch: no X display with MIT-SHM\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  XShmSegmentInfo shm;
  XImage* image = XShmCreateImage(display, DefaultVisual(display, screen), (unsigned)DefaultDepth(display, screen),
                                  ZPixmap, NULL, &shm, (unsigned)DisplayWidth(display, screen),
                                  (unsigned)DisplayHeight(display, screen));
  if (!image || image->bits_per_pixel != 32) {
    fprintf(stderr, "screen_watch: needs a 24-bit screen\n");
    return 1;
  }
  const size_t size = (size_t)image->bytes_per_line * (size_t)image->height;
  shm.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  shm.shmaddr = image->data = shmat(shm.shmid, NULL, 0);
  shm.readOnly = False;
  XShmAttach(display, &shm);
  XSync(display, False);
  shmctl(shm.shmid, IPC_RMID, NULL);  /* freed once both sides detach */

  char* last = calloc(1, size);
  size_t cap = 1 << 16, grabs = 0;
  int64_t* grab_us = malloc(cap * sizeof *grab_us);
  int64_t* interval_us = malloc(cap * sizeof *interval_us);
  const int64_t started = now_us(CLOCK_MONOTONIC);
  printf("start %lld\n", (long long)(now_us(CLOCK_REALTIME) / 1000));
  fflush(stdout);

  int frames = 0, quiet_told = 1;
  int64_t last_change = started, last_change_epoch_ms = 0, previous_grab = 0;
  char path[4096];
  while (!stopping) {
    const int64_t t = now_us(CLOCK_MONOTONIC);
    if (t - started > timeout) break;
    const int64_t epoch_ms = now_us(CLOCK_REALTIME) / 1000;
    XShmGetImage(display, root, image, 0, 0, AllPlanes);
    int x, y, w, h;
    changed_box(image, last, &x, &y, &w, &h);
    const int64_t grabbed = now_us(CLOCK_MONOTONIC);
    if (grabs < cap) {
      grab_us[grabs] = grabbed - t;
      interval_us[grabs] = previous_grab ? t - previous_grab : 0;
      ++grabs;
    }
    previous_grab = t;
    if ((w > 3 && h > 30) || grabs == 1) {
      if (grabs > 1) ++frames;
      memcpy(last, image->data, size);
      snprintf(path, sizeof path, "%s/frame-%04d.ppm", outdir, frames);
      write_ppm(path, image);
      if (frames > kKept) {  /* only the latest frames are kept */
        snprintf(path, sizeof path, "%s/frame-%04d.ppm", outdir, frames - kKept);
        unlink(path);
      }
      printf("frame %d %lld %d %d %d %d\n", frames, (long long)epoch_ms, x, y, w, h);
      fflush(stdout);
      last_change = t;
      last_change_epoch_ms = epoch_ms;
      quiet_told = 0;
    } else if (!quiet_told && t - last_change >= quiet) {
      printf("quiet %d %lld\n", frames, (long long)last_change_epoch_ms);
      fflush(stdout);
      quiet_told = 1;
    }
    /* Grabs on a fixed beat from the start; a late grab does not shift the ones after it. */
    int64_t next = started + ((t - started) / interval + 1) * interval;
    const int64_t after = now_us(CLOCK_MONOTONIC);
    if (next <= after) next = after;
    if (next > after) {
      struct timespec pause = {(time_t)((next - after) / 1000000), (long)((next - after) % 1000000) * 1000};
      nanosleep(&pause, NULL);
    }
  }

  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  const int64_t cpu_us = (int64_t)usage.ru_utime.tv_sec * 1000000 + usage.ru_utime.tv_usec +
                         (int64_t)usage.ru_stime.tv_sec * 1000000 + usage.ru_stime.tv_usec;
  const int64_t wall_us = now_us(CLOCK_MONOTONIC) - started;
  const int64_t g50 = percentile(grab_us, grabs, 0.5), g99 = percentile(grab_us, grabs, 0.99);
  const int64_t i50 = grabs > 1 ? percentile(interval_us + 1, grabs - 1, 0.5) : 0;
  const int64_t i99 = grabs > 1 ? percentile(interval_us + 1, grabs - 1, 0.99) : 0;
  printf("cost grabs %zu cpu_ms %lld wall_ms %lld grab_us_p50 %lld grab_us_p99 %lld interval_us_p50 %lld "
         "interval_us_p99 %lld\n",
         grabs, (long long)(cpu_us / 1000), (long long)(wall_us / 1000), (long long)g50, (long long)g99,
         (long long)i50, (long long)i99);
  fflush(stdout);
  XShmDetach(display, &shm);
  shmdt(shm.shmaddr);
  XCloseDisplay(display);
  return 0;
}
