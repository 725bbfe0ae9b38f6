// ZIM reader figures on a WordNet archive (about 147,000 articles, one per dict-wn headword,
// Zstandard clusters), written at bench time by python3-libzim unless TARNWICK_ZIM_BENCH_FILE names
// an archive. Prints: open time (median of 5), resident memory, exact look-up p50/p99 over 2000
// random titles (first touch and repeated), resource reads cold (fresh reader) and warm, and the
// same look-ups by python3-libzim on the same archive for comparison.
//
// A timed main rather than Google Benchmark: the figures are distributions over real queries.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "codec/block_cache.h"
#include "formats/zim/zim_dictionary.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick::bench;

// Writes the archive to the path in its first argument. The index gives offset and size in base-64
// digits, most significant first: "Cz" is 2 * 64 + 51 = 179. They count bytes of the unpacked
// data, so the slice is cut before decoding to text. `seen` starts with the two fixed paths and
// drops repeated words, so a path is added once and a word keeps its first entry.
constexpr const char* kGenerate = R"PY(
import gzip, html, sys
import libzim.writer as w
alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
def num(s):
    v = 0
    for ch in s: v = v * 64 + alphabet.index(ch)
    return v
data = gzip.open("/usr/share/dictd/wn.dict.dz").read()
class Item(w.Item):
    def __init__(self, path, title, mime, data):
        super().__init__()
        self.p, self.t, self.m, self.d = path, title, mime, data
    def get_path(self): return self.p
    def get_title(self): return self.t
    def get_mimetype(self): return self.m
    def get_contentprovider(self): return w.StringProvider(self.d)
    def get_hints(self): return {w.Hint.FRONT_ARTICLE: self.m == "text/html"}
seen = {"_main", "_style.css"}
with w.Creator(sys.argv[1]).config_indexing(False, "eng").config_compression(w.Compression.zstd) as c:
    c.set_mainpath("_main")
    c.add_item(Item("_main", "WordNet", "text/html", "<html><body>WordNet</body></html>"))
    c.add_item(Item("_style.css", "_style.css", "text/css", "pre { color: #333 }"))
    for line in open("/usr/share/dictd/wn.index", encoding="utf-8"):
        word, off, size = line.rstrip("\n").split("\t")
        if word.startswith("00-database") or word in seen: continue
        seen.add(word)
        body = data[num(off):num(off) + num(size)].decode("utf-8", "replace")
        page = ("<html><head><title>%s</title><link rel=\"stylesheet\" href=\"_style.css\"></head>"
                "<body><pre>%s</pre></body></html>") % (html.escape(word), html.escape(body))
        c.add_item(Item(word, word, "text/html", page))
    c.add_metadata("Title", "WordNet")
)PY";

// Takes the archive, the sampled words and the hot words, and repeats main's passes in the same
// order. Taking bytes() of the content makes the look-up include fetching the article; a title
// that is not found still counts with its time. The percentile index is cut down, not rounded: for
// 2000 times, p99 is int(1979.01), the element at 1979. The seven printed numbers are read back by
// position in main.
constexpr const char* kPeer = R"PY(
import sys, time
import libzim.reader as r
t = time.perf_counter(); a = r.Archive(sys.argv[1]); open_ms = (time.perf_counter() - t) * 1000
words = [l.rstrip("\n") for l in open(sys.argv[2], encoding="utf-8")]
hot = [l.rstrip("\n") for l in open(sys.argv[3], encoding="utf-8")]
def look(word):
    t = time.perf_counter()
    try:
        bytes(a.get_entry_by_title(word).get_item().content)
    except KeyError:
        pass
    return time.perf_counter() - t
first = [look(word) for word in words]
again = []
for word in words:
    look(word)
    again.append(look(word))
for word in hot: look(word)
hotTimes = [look(word) for _ in range(200) for word in hot]
def pct(ts, p): return sorted(ts)[int(p * (len(ts) - 1))] * 1e6
print("%.1f %.1f %.1f %.1f %.1f %.2f %.2f" % (open_ms, pct(first, 0.5), pct(first, 0.99), pct(again, 0.5),
      pct(again, 0.99), pct(hotTimes, 0.5), pct(hotTimes, 0.99)))
)PY";

}  // namespace

// The order of the passes matters: first touch has to come before anything else looks up an
// article, and the repeated and hot passes rely on what is cached by then. The exit code is 1 only
// when the archive cannot be generated; without the Python peer the program still prints its own
// figures and returns 0.
int main() {
  using tarnwick::zim::ZimDictionary;
  // A fixed name, not one per process, and not removed at the end: the next run finds the
  // generated archive and skips the slow writing.
  const fs::path work = fs::temp_directory_path() / "tarnwick-zim-bench";
  fs::create_directories(work);
  fs::path archive = work / "wordnet.zim";
  if (const char* given = std::getenv("TARNWICK_ZIM_BENCH_FILE")) {
    archive = given;
  } else if (!fs::exists(archive)) {
    std::printf("writing %s with python3-libzim (about a minute)…\n", archive.c_str());
    if (!runProgram({"/usr/bin/python3", "-c", kGenerate, archive.string()}, work / "generate.log")) {
      std::printf("cannot write the archive: needs python3-libzim and dict-wn\n");
      return 1;
    }
  }

  std::vector<double> opens;
  // Taken before the first opening. The difference from afterOpen therefore covers all five
  // openings, with one reader still alive.
  const long before = residentKiB();
  std::shared_ptr<const ZimDictionary> zim;
  for (int i = 0; i < 5; ++i) {
    // The previous reader is destroyed before the clock starts, so its teardown is not timed. The
    // fifth one stays open for the look-ups below.
    zim.reset();
    const auto t = Clock::now();
    zim = ZimDictionary::open(archive);
    opens.push_back(millis(Clock::now() - t));
  }
  const long afterOpen = residentKiB();

  // 2000 random titles of the archive; 50 neighbouring titles (a few clusters) for hot look-ups.
  std::vector<std::string> titles = zim->allHeadwords();
  // Copied before `titles` is moved from and replaced by the sample. The archive must hold at
  // least 1,050 headwords.
  std::vector<std::string> hot(titles.begin() + 1000, titles.begin() + 1050);
  {
    // The block closes the stream, so the file is complete before the peer reads it.
    std::ofstream out(work / "hot.txt");
    for (const auto& t : hot) out << t << "\n";
  }
  titles = sampleShuffled(std::move(titles), 2000, 42);
  // The peer gets the same words in the same order. The temporary stream closes at the end of this
  // statement.
  std::ofstream(work / "words.txt") << [&] {
    std::string all;
    for (const auto& t : titles) all += t + "\n";
    return all;
  }();

  // Counted in the first pass only, so it can be printed against the number of titles.
  std::size_t found = 0;
  std::vector<double> first =
      timeEach(titles, [&](const std::string& title) { found += zim->lookupExact(title).empty() ? 0 : 1; });
  // Clusters are decoded only up to the blobs read, so the cache holds prefixes of them.
  // Only this archive draws on the process's block store in this program.
  const auto cachedClusters = static_cast<std::size_t>(tarnwick::codec::BlockStore::process().count());
  // Both counters are read before the later passes, which could change them.
  const auto cachedBytes = static_cast<std::uint64_t>(tarnwick::codec::BlockStore::process().bytes());
  std::vector<double> again;
  // The untimed look-up brings the title's cluster back if it has left the cache since the first
  // pass; the timed one then measures a hit.
  for (const auto& title : titles) {
    zim->lookupExact(title);
    const auto t = Clock::now();
    zim->lookupExact(title);
    again.push_back(micros(Clock::now() - t));
  }

  // The same 50 words and 200 rounds as the hot loop in kPeer.
  std::vector<double> hotTimes =
      timeHot(hot, 200, [&](const std::string& title) { zim->lookupExact(title); });

  // Resource reads: the first read after opening decodes its cluster; the second hits the cache.
  std::vector<std::string> readKeys;
  // Steps of 97 spread the keys over the sample: with 2000 titles they are 0, 97, 194 and so on to
  // 1843, all different. The remainder keeps the index in range for a smaller archive.
  for (std::size_t i = 0; i < 20; ++i) readKeys.push_back(titles[i * 97 % titles.size()]);
  // Titles serve as resource paths here because kGenerate gives each article its word as both path
  // and title.
  ColdWarm reads = timeColdWarm(
      readKeys, [&] { return ZimDictionary::open(archive); },
      [](const auto& fresh, const std::string& key) { fresh.resourceForPath(key); });
  const Percentiles open = percentiles(opens);
  const Percentiles firstTouch = percentiles(first);
  const Percentiles afterMiss = percentiles(again);
  const Percentiles hotLookup = percentiles(hotTimes);
  const Percentiles coldRead = percentiles(reads.cold);
  const Percentiles warmRead = percentiles(reads.warm);

  std::printf("archive: %s (%zu headwords, %zu articles, %u clusters); nproc = %ld\n", archive.c_str(),
              zim->headwordCount(), zim->articleURLIndices().size(), zim->archive().clusterCount(),
              sysconf(_SC_NPROCESSORS_ONLN));
  // The peak is read at this point, after all the passes, so it covers the look-ups and resource
  // reads as well as opening.
  std::printf("open: median %.1f ms; resident +%ld KiB after opening; peak %ld KiB\n", open.p50,
              afterOpen - before, peakRssKiB());
  std::printf("look-up (%zu/%zu found), first touch: p50 %.1f us, p99 %.1f us\n", found, titles.size(),
              firstTouch.p50, firstTouch.p99);
  std::printf("  cluster cache after that pass: %zu clusters (store budget %lld MiB), %.1f MiB of decoded prefixes\n",
              cachedClusters, static_cast<long long>(tarnwick::codec::BlockStore::process().byteBudget() >> 20),
              static_cast<double>(cachedBytes) / (1024 * 1024));
  std::printf("look-up, repeated after a miss: p50 %.1f us, p99 %.1f us\n", afterMiss.p50, afterMiss.p99);
  std::printf("look-up, hot (50 neighbouring words, cached clusters): p50 %.2f us, p99 %.2f us\n",
              hotLookup.p50, hotLookup.p99);
  std::printf("resource read: cold p50 %.1f us, warm p50 %.1f us\n", coldRead.p50, warmRead.p50);

  const fs::path peerOut = work / "peer.txt";
  // Runs last, when this program's own timings are finished, so the two do not compete for the
  // processor.
  if (runProgram({"/usr/bin/python3", "-c", kPeer, archive.string(), (work / "words.txt").string(),
                  (work / "hot.txt").string()},
                 peerOut)) {
    double peerOpen = 0, p50 = 0, p99 = 0, again50 = 0, again99 = 0, hot50 = 0, hot99 = 0;
    // The order must match the print at the end of kPeer.
    std::ifstream(peerOut) >> peerOpen >> p50 >> p99 >> again50 >> again99 >> hot50 >> hot99;
    std::printf(
        "python3-libzim: open %.1f ms; look-up by title first touch p50 %.1f us, p99 %.1f us;\n"
        "  repeated after a miss p50 %.1f us, p99 %.1f us; hot p50 %.2f us, p99 %.2f us\n",
        peerOpen, p50, p99, again50, again99, hot50, hot99);
    // Above 1 means the peer took longer: 30 us against 10 us prints 3.0x.
    std::printf("ratio (python3-libzim / ours), p50: first touch %.1fx, after a miss %.1fx, hot %.1fx\n",
                p50 / firstTouch.p50, again50 / afterMiss.p50, hot50 / hotLookup.p50);
  } else {
    std::printf("python3-libzim not available: no comparison\n");
  }
  return 0;
}
