// The archive side of the ZIM reader over archives from the tests' writer: opening errors,
// clusters in every compression and offset width, redirects, MIME types and the cluster cache.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dict/shown_entries.h"
#include "files.h"
#include "formats/zim/zim_dictionary.h"
#include "formats/zim/zim_format.h"
#include "temp_dir.h"
#include "zim_writer.h"

namespace tarnwick::zim {
namespace {

using tarnwick::testing::TempDir;
using testing::putLE;
using testing::writeZim;
using testing::ZimCluster;
using testing::ZimContents;
using testing::ZimEntry;
using testing::ZimLayout;
using Kind = ZimError::Kind;

// The smallest archive with two articles and a picture. An entry lists namespace, URL, title, then
// the indices of its MIME type, cluster and blob: a.png is type 1 (image/png), blob 1 of cluster
// 0. The entries stand in byte order of their URLs, where capitals come before small letters, so
// a.png follows Pear.
ZimContents sampleContents() {
  ZimContents contents;
  contents.mimeTypes = {"text/html", "image/png"};
  contents.clusters = {{1, false, {"<p>apple</p>", "PNG"}}, {5, false, {"<p>pear</p>"}}};
  contents.entries = {
      {'C', "Apple", "Apple", 0, 0, 0}, {'C', "Pear", "Pear", 0, 1, 0}, {'C', "a.png", "", 1, 0, 1}};
  return contents;
}

std::string text(const codec::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Puts archive bytes into a temporary directory and opens them through the path, as real archives
// are opened. GoogleTest builds a new fixture for each test, so files do not carry over from one
// test to the next.
class ZimArchiveTest : public ::testing::Test {
 protected:
  // The file name matters beyond the path: its stem becomes the source title of the entries found,
  // "archive" by default. Opening again under the same name overwrites the earlier file.
  std::shared_ptr<const ZimDictionary> open(const codec::Bytes& bytes,
                                            const std::string& name = "archive.zim") {
    tarnwick::testing::writeBytes(dir_ / name, bytes);
    return ZimDictionary::open(dir_ / name);
  }
  // Returns nothing when the archive opens. Only ZimError is caught, so an exception of another
  // type escapes and fails the test.
  std::optional<ZimError> openError(const codec::Bytes& bytes) {
    try {
      open(bytes);
    } catch (const ZimError& error) {
      return error;
    }
    return std::nullopt;
  }
  TempDir dir_;
};

// Each row damages one thing in an otherwise good archive and names the kind of error that opening
// must report.
TEST_F(ZimArchiveTest, OpeningRefusesDamagedHeadersAndPointers) {
  ZimLayout at;
  const codec::Bytes good = writeZim(sampleContents(), &at);
  // Returns a maker instead of bytes. Each call patches a fresh copy of `good`, so damage does not
  // add up from row to row; `good` is captured by reference and must outlive the table.
  const auto poke = [&](std::uint64_t pos, std::uint64_t value, int width) {
    return [=, &good] {
      codec::Bytes b = good;
      putLE(b, pos, value, width);
      return b;
    };
  };
  struct Case {
    const char* what;
    std::function<codec::Bytes()> make;
    Kind expected;
  };
  // Many values sit just beyond a limit, such as 79 where 80 is the lowest allowed, so that a
  // check that is off by one shows up. Others aim at the arithmetic: 1 << 63 is negative when read
  // as signed, and ~0 - 7 is 2^64 - 8, to which adding 16 gives 8, so a plain "position + size <=
  // end" test would accept it. Pointers in the URL list are 8 bytes wide, hence + 8 for the second
  // entry and + 16 for the third.
  const std::vector<Case> cases = {
      {"79 bytes with the magic", [&] { return codec::Bytes(good.begin(), good.begin() + 79); },
       Kind::fileNotReadable},
      {"80 bytes, another magic",
       [&] {
         codec::Bytes b(good.begin(), good.begin() + 80);
         // Changes the last byte of the four-byte magic. The length stays at exactly 80, so the
         // file is long enough for a header and the magic alone decides the result.
         b[3] = 5;
         return b;
       },
       Kind::notZim},
      {"checksum position below 80", poke(kChecksumField, 79, 8), Kind::malformedArchive},
      {"checksum position past the end", poke(kChecksumField, good.size() + 1, 8), Kind::malformedArchive},
      {"negative URL pointer list position", poke(kUrlPointerListField, 1ull << 63, 8),
       Kind::malformedArchive},
      {"negative cluster pointer list position", poke(kClusterPointerListField, ~0ull, 8),
       Kind::malformedArchive},
      {"MIME list position below 72", poke(kMimeListField, 71, 8), Kind::malformedArchive},
      {"MIME list position at the end", poke(kMimeListField, good.size(), 8), Kind::malformedArchive},
      {"URL pointer list inside the header", poke(kUrlPointerListField, 40, 8), Kind::malformedArchive},
      {"entry count beyond the pointer list", poke(kEntryCountField, 0xFFFFFFFF, 4), Kind::malformedArchive},
      {"cluster count beyond the pointer list", poke(kClusterCountField, 0xFFFFFFFF, 4),
       Kind::malformedArchive},
      {"URL pointer below the header", poke(at.urlPointerList + 8, 79, 8), Kind::malformedArchive},
      {"URL pointer too close to the end", poke(at.urlPointerList + 16, good.size() - 15, 8),
       Kind::malformedArchive},
      {"URL pointer that wraps around", poke(at.urlPointerList, ~0ull - 7, 8), Kind::malformedArchive},
      {"cluster pointer at the checksum", poke(at.clusterPointerList + 8, at.checksum, 8),
       Kind::malformedArchive},
      {"cluster pointer below the header", poke(at.clusterPointerList, 10, 8), Kind::malformedArchive},
      {"many URL pointers sharing one long entry",
       [] {
         ZimContents s = sampleContents();
         // All 2000 pointers end up at the entry with the 1000-byte URL. Following them would
         // yield about 2 MB of URL text from a far smaller file, so memory use could grow out of
         // proportion to the archive.
         s.entries.assign(2000, ZimEntry{'C', "u", "", 0, 0, 0});
         s.entries[0].url.assign(1000, 'u');
         ZimLayout where;
         codec::Bytes b = writeZim(s, &where);
         // Starts at 1 because pointer 0 already leads to the long entry.
         for (int i = 1; i < 2000; ++i) putLE(b, where.urlPointerList + 8 * i, where.dirents[0], 8);
         return b;
       },
       Kind::malformedArchive},
      {"no article in the content namespace",
       [] {
         ZimContents s = sampleContents();
         // Moves every entry out of 'C', the namespace this archive's articles are taken from. The
         // structure stays valid, so the error is about content and not about damage.
         for (auto& e : s.entries) e.ns = 'A';
         return writeZim(s);
       },
       Kind::noArticles},
  };
  for (const Case& c : cases) {
    const auto error = openError(c.make());
    ASSERT_TRUE(error.has_value()) << c.what;
    EXPECT_EQ(error->kind(), c.expected) << c.what;
  }
  // Compares the whole error, including the path it carries, where the table checks only the kind.
  EXPECT_EQ(*openError(codec::Bytes(good.begin(), good.begin() + 79)),
            ZimError::fileNotReadable(dir_ / "archive.zim"));
  EXPECT_THROW(ZimDictionary::open(dir_ / "missing.zim"), ZimError);
}

// Every single damaged byte and every truncation either fails to open with a ZimError or gives
// an archive whose look-ups, resources and icon answer without crashing.
TEST_F(ZimArchiveTest, DamagedBytesNeverCrash) {
  ZimContents contents = sampleContents();
  // Adds a redirect to entry 0, so that the bytes of a redirect entry are among those damaged.
  contents.entries.push_back(ZimEntry::redirect('C', "Zed", "Zed", 0));
  const codec::Bytes good = writeZim(contents);
  // Goes through the main ways of reading an archive and ignores the answers, since damage may
  // change them. A ZimError is accepted at any step; a crash or any other exception fails the
  // test.
  const auto exercise = [&](const codec::Bytes& bytes) {
    try {
      const auto zim = open(bytes);
      for (const char* word : {"apple", "pear", "zed", "a.png"}) zim->lookupExact(word);
      zim->resourceForPath("a.png");
      zim->embeddedIconData();
      zim->prefixMatching("a", 10);
    } catch (const ZimError&) {
    }
  };
  for (std::size_t pos = 0; pos < good.size(); ++pos) {
    codec::Bytes damaged = good;
    // Flipping all eight bits guarantees that the byte differs from the original, whatever its
    // value.
    damaged[pos] ^= 0xFF;
    exercise(damaged);
    // Keeps the first `pos` bytes, so over the loop each length from 0 to one less than the full
    // size is tried.
    exercise(codec::Bytes(good.begin(), good.begin() + static_cast<long>(pos)));
  }
}

TEST_F(ZimArchiveTest, ClustersDecodeInEveryCompressionAndOffsetWidth) {
  for (const std::uint8_t compression : {0, 1, 2, 4, 5}) {
    for (const bool extended : {false, true}) {
      ZimContents contents;
      // The empty first blob makes two neighbouring offsets equal, which must read as a blob of
      // length zero and not as damage.
      contents.clusters = {{compression, extended, {"", "<b>one</b>", "<i>two</i>"}}};
      // Entry numbers and blob numbers differ on purpose: entry 1 is "two" in blob 2, and entry 2
      // is "void" in blob 0. Mixing them up would return the wrong text.
      contents.entries = {
          {'C', "one", "One", 0, 0, 1}, {'C', "two", "Two", 0, 0, 2}, {'C', "void", "Void", 0, 0, 0}};
      const auto zim = open(writeZim(contents));
      const std::string label = std::to_string(compression) + (extended ? " extended" : "");
      EXPECT_EQ(zim->archive().extendedFlag(0), extended) << label;
      const auto two = zim->archive().resolveContent(1);
      ASSERT_TRUE(two.has_value()) << label;
      EXPECT_EQ(text(two->bytes), "<i>two</i>") << label;
      EXPECT_EQ(two->mimeType, "text/html");
      EXPECT_EQ(zim->lookupExact("One").at(0).markup, dict::EntryMarkup::html("<b>one</b>")) << label;
      EXPECT_TRUE(zim->archive().resolveContent(2).has_value()) << label;  // an empty blob
      // The cluster has blobs 0 to 2, so 3 is the first number past the end; a negative number
      // must be refused as well.
      EXPECT_FALSE(zim->archive().blob(0, 3, extended).has_value()) << label;
      EXPECT_FALSE(zim->archive().blob(0, -1, extended).has_value()) << label;
    }
  }
}

TEST_F(ZimArchiveTest, UnreadableClustersAndBlobsResolveToNothing) {
  ZimContents contents;
  // Cluster 1 is the sound one among damaged neighbours. Entry "B" reads from it and shows that
  // damage stays confined to the cluster it is in.
  contents.clusters = {{3, false, {"<p>three</p>"}},
                       {1, false, {"<p>ok</p>"}},
                       {1, false, {"<p>odd</p>"}},
                       {1, false, {"<p>8</p>"}}};
  contents.entries = {{'C', "a", "A", 0, 0, 0},
                      {'C', "b", "B", 0, 1, 0},
                      {'C', "c", "C", 0, 2, 0},
                      {'C', "d", "D", 0, 3, 0},
                      {'C', "e", "E", 0, 9, 0}};
  ZimLayout at;
  codec::Bytes bytes = writeZim(contents, &at);
  // The + 1 skips the cluster's information byte. These clusters are stored uncompressed, so their
  // offsets can be patched in place. One blob has two 4-byte offsets, which makes 8 the proper
  // first value.
  putLE(bytes, at.clusters[2] + 1, 6, 4);               // first offset not a multiple of 4
  putLE(bytes, at.clusters[3] + 1 + 4, 0xFFFFFFF0, 4);  // blob end far outside
  // Opening must succeed in spite of the damage, which comes to light only when a cluster is read.
  const auto zim = open(bytes);
  EXPECT_EQ(zim->lookupExact("B").size(), 1u);
  // A refused blob is found and says it is damaged, not left out as if there were no such entry.
  for (const char* word : {"A" /* compression 3 */, "C", "D", "E" /* cluster number out of range */}) {
    const auto found = zim->lookupExact(word);
    ASSERT_EQ(found.size(), 1u) << word;
    EXPECT_EQ(found[0].markup, dict::EntryMarkup::unavailable("damaged article: its data in the archive cannot be read"))
        << word;
  }
  EXPECT_FALSE(zim->archive().extendedFlag(9));
  // There are five entries, numbered 0 to 4, so 5 is the first number out of range.
  EXPECT_FALSE(zim->archive().resolveContent(5).has_value());
  EXPECT_FALSE(zim->archive().resolveContent(-1).has_value());
}

// A blob whose offsets claim more than its cluster can hold (200 MiB in an archive of a few hundred
// bytes) is damaged, not too large to show; an honest large blob of very compressible text, in
// every compression, is still too large with its true size.
TEST_F(ZimArchiveTest, SizeClaimsAreCheckedAgainstTheirCluster) {
  constexpr std::uint64_t kClaim = std::uint64_t{200} << 20;
  // The odd 7 bytes make the size 2097159, so the message has to carry the exact size and not one
  // rounded to whole MiB.
  constexpr std::uint64_t kHonest = (std::uint64_t{2} << 20) + 7;
  for (const std::uint8_t compression : {1, 2, 4, 5}) {
    // The cast makes the trace print a number; a std::uint8_t would be printed as a character.
    SCOPED_TRACE(static_cast<int>(compression));
    ZimContents contents;
    ZimCluster claimed{compression, false, {"<p>small</p>"}};
    // Only the claimed end of the blob is raised; the cluster still holds just the few bytes of
    // "<p>small</p>".
    claimed.claimedEnd = kClaim;
    contents.clusters = {claimed, {compression, false, {std::string(kHonest, 'x')}}};
    contents.entries = {{'C', "claimed", "claimed", 0, 0, 0}, {'C', "honest", "honest", 0, 1, 0}};
    const auto zim = open(writeZim(contents), "claim-" + std::to_string(compression) + ".zim");
    const auto found = zim->lookupExact("claimed");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].markup, dict::EntryMarkup::unavailable(std::string(dict::kDamagedArticleReason)));
    const auto honest = zim->lookupExact("honest");
    ASSERT_EQ(honest.size(), 1u);
    EXPECT_EQ(honest[0].markup, dict::EntryMarkup::unavailable(dict::tooLargeReason(kHonest)));
  }
}

TEST_F(ZimArchiveTest, RedirectChainsStopAfterSixteenEntries) {
  // Entry 0 is the content; entry n (1 … 17) redirects to entry n − 1; entry 18 to itself.
  ZimContents contents;
  contents.clusters = {{1, false, {"<p>target</p>"}}};
  contents.entries = {{'C', "e00", "Target", 0, 0, 0}};
  for (std::uint32_t n = 1; n <= 17; ++n) {
    // Two-digit names keep the URL order equal to the order of insertion: "e9" would sort after
    // "e10". Redirects name their target by entry number, so a different order would point them at
    // other entries.
    const std::string name = (n < 10 ? "e0" : "e") + std::to_string(n);
    contents.entries.push_back(ZimEntry::redirect('C', name, "R" + std::to_string(n), n - 1));
  }
  contents.entries.push_back(ZimEntry::redirect('C', "e18", "Self", 18));
  const auto zim = open(writeZim(contents));
  EXPECT_TRUE(zim->archive().resolveContent(15).has_value());   // 15 redirects, then the content
  EXPECT_FALSE(zim->archive().resolveContent(16).has_value());  // 16 redirects
  EXPECT_FALSE(zim->archive().resolveContent(18).has_value());  // a loop
  // The answer carries the redirect's own title, "R15", with the markup of the content at the end
  // of the chain.
  EXPECT_EQ(zim->lookupExact("R15").at(0),
            dict::DictionaryEntry({"R15"}, dict::EntryMarkup::html("<p>target</p>"),
                                  dict::DictionaryFormat::zim, "archive"));
  // A chain that leads nowhere does not hide its entry: the look-up finds it and explains why
  // there is nothing to show.
  for (const char* word : {"R16", "Self"}) {
    const auto found = zim->lookupExact(word);
    ASSERT_EQ(found.size(), 1u) << word;
    EXPECT_EQ(found[0].markup,
              dict::EntryMarkup::unavailable("damaged article: its redirect leads to no article of the archive"))
        << word;
  }
}

TEST_F(ZimArchiveTest, ShortHeaderAndMimeTypes) {
  ZimContents contents = sampleContents();
  // Leaves out the checksum position, which gives the shorter header of 72 bytes. Without it
  // nothing but the file's end marks where the last cluster stops.
  contents.checksumField = false;
  contents.entries.push_back({'C', "z.bin", "", 7, 1, 0});  // MIME value beyond the list
  const auto zim = open(writeZim(contents));
  EXPECT_EQ(zim->archive().mimeList(), (std::vector<std::string>{"text/html", "image/png"}));
  EXPECT_EQ(zim->resourceForPath("a.png")->mimeType, "image/png");
  EXPECT_EQ(text(zim->resourceForPath("a.png")->data), "PNG");
  EXPECT_EQ(zim->resourceForPath("z.bin")->mimeType, "application/octet-stream");
  EXPECT_EQ(zim->lookupExact("pear").size(), 1u);  // the last cluster runs to the end of the file
}

TEST_F(ZimArchiveTest, ClusterCacheIsBoundedInBytesNotCount) {
  ZimContents contents;
  constexpr std::uint32_t kClusters = 200;  // more than any entry count bound held before
  for (std::uint32_t c = 0; c < kClusters; ++c) {
    contents.clusters.push_back({2, false, {"<p>" + std::to_string(c) + "</p>"}});
    // The test fetches clusters by number, not by word. The entries are there because an archive
    // without articles is refused on opening.
    contents.entries.push_back({'C', "w" + std::to_string(c), "", 0, c, 0});
  }
  // Declared before both archives, so it is destroyed after them. They hold only a pointer to it
  // through the context and take their blocks out of it when they go.
  codec::BlockStore store(84ll << 20);
  const auto openOn = [&](const codec::Bytes& bytes, const std::string& name) {
    tarnwick::testing::writeBytes(dir_ / name, bytes);
    dict::OpenContext context;
    context.blocks = &store;
    return ZimDictionary::open(dir_ / name, context);
  };
  auto zim = openOn(writeZim(contents), "many.zim");
  for (std::int64_t c = 0; c < kClusters; ++c) ASSERT_TRUE(zim->archive().clusterBody(c).has_value());
  EXPECT_EQ(store.count(), kClusters);  // every cluster warm: no count bound
  zim.reset();
  EXPECT_EQ(store.count(), 0);  // the entries leave with the archive

  // Clusters of 20 MiB each (zeros compress to almost nothing): the store's byte budget (84 MiB
  // here; a block may take at most a quarter of it) keeps at most four of the six.
  ZimContents heavy;
  const std::string big(20u << 20, '\0');
  for (std::uint32_t c = 0; c < 6; ++c) {
    heavy.clusters.push_back({5, false, {big}});
    heavy.entries.push_back({'C', "h" + std::to_string(c), "", 0, c, 0});
  }
  const auto large = openOn(writeZim(heavy), "heavy.zim");
  // Each cluster must still be delivered when the store has to drop earlier ones to make room for
  // it.
  for (std::int64_t c = 0; c < 6; ++c) ASSERT_TRUE(large->archive().clusterBody(c).has_value());
  EXPECT_LE(store.bytes(), store.byteBudget());
  EXPECT_GE(store.count(), 1);
  // Four blocks of 20 MiB make 80 MiB and fit in 84; a fifth would bring the total to 100. One
  // block stays below the limit for a single block, 21 MiB.
  EXPECT_LE(store.count(), 4);
}

}  // namespace
}  // namespace tarnwick::zim
