// The Slob reader over files from the tests' writer: opening errors, titles, ordering, look-ups,
// resources and the bin cache.
#include "formats/slob/slob_dictionary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dict/shown_entries.h"
#include "files.h"
#include "formats/slob/slob_format.h"
#include "slob_writer.h"
#include "temp_dir.h"

namespace tarnwick::slob {
namespace {

using tarnwick::testing::TempDir;
using testing::putBE;
using testing::SlobContents;
using testing::SlobItem;
using testing::SlobLayout;
using testing::SlobRef;
using testing::writeSlob;
using Kind = SlobError::Kind;

const dict::EntryMarkup kDamaged = dict::EntryMarkup::unavailable(std::string(dict::kDamagedArticleReason));

// Two bins of html articles and a picture.
SlobContents sampleContents() {
  // The tests that patch bytes count on these exact contents: "apple" being 5 bytes long, bin 0
  // holding three items and bin 1 two, and four content types. A change here moves the offsets
  // they compute.
  SlobContents contents;
  contents.tags = {{"label", "Sample"}};
  contents.contentTypes = {"text/html; charset=utf-8", "image/png", "text/css", "TEXT/HTML"};
  // Each item is a content type id and its bytes, the id being an index into contentTypes:
  // "shouting" has id 3, the type written in capitals.
  contents.bins = {{{0, "<b>apple</b>"}, {1, "PNG-BYTES"}, {2, "b { color: red }"}},
                   {{0, "<i>banana</i>"}, {3, "shouting"}}};
  // Key, bin, item within the bin, fragment: "loud" leads to item 1 of bin 1.
  contents.refs = {{"apple", 0, 0, ""},
                   {"images/a.png", 0, 1, ""},
                   {"style", 0, 2, ""},
                   {"banana", 1, 0, "frag"},
                   {"loud", 1, 1, ""}};
  return contents;
}

// Each test gets its own directory and block store. open() writes the bytes to a real file and
// opens that, so a test can build a file, damage chosen bytes and see what the reader makes of it.
// Calls without a name share one path.
class SlobTest : public ::testing::Test {
 protected:
  // Bins are cached on `store_`, this test's own block store.
  std::shared_ptr<const SlobDictionary> open(const codec::Bytes& bytes,
                                             const std::string& name = "dict.slob") {
    tarnwick::testing::writeBytes(dir_ / name, bytes);
    dict::OpenContext context;
    context.blocks = &store_;
    return SlobDictionary::open(dir_ / name, context);
  }
  codec::BlockStore store_{64ll << 20};
  // Gives the error that opening ended with, or nothing when it succeeded. Other exception types
  // pass through and fail the test.
  std::optional<SlobError> openError(const codec::Bytes& bytes) {
    try {
      open(bytes);
    } catch (const SlobError& error) {
      return error;
    }
    return std::nullopt;
  }
  TempDir dir_;
};

TEST_F(SlobTest, OpeningRefusesDamagedFilesWithTheMatchingError) {
  SlobLayout at;
  // `at` records where the writer put each field, so that a case can copy `good` and change a
  // single field. The other fields stay valid, which ties the expected error to that one change.
  const codec::Bytes good = writeSlob(sampleContents(), &at);
  struct Case {
    const char* what;
    std::function<codec::Bytes()> make;
    Kind expected;
  };
  const std::vector<Case> cases = {
      {"40 bytes with the magic", [&] { return codec::Bytes(good.begin(), good.begin() + 40); },
       Kind::fileNotReadable},
      {"41 bytes, wrong first byte",
       [&] {
         codec::Bytes b(good.begin(), good.begin() + 41);
         b[0] = 'X';
         return b;
       },
       Kind::notSlob},
      {"no refs",
       [] {
         SlobContents s = sampleContents();
         s.refs.clear();
         return writeSlob(s);
       },
       Kind::noEntries},
      {"item index equal to the bin's item count",
       [&] {
         codec::Bytes b = good;
         // A ref item is a 2-byte key length, the key, a 4-byte bin index, a 2-byte item index and
         // a fragment with a 1-byte length. Skipping 2 + 5 + 4 bytes reaches the item index of
         // "apple"; bin 0 has items 0 to 2, so 3 is the first bad value.
         putBE(b, at.refItems[0] + 2 + 5 + 4, 3, 2);
         return b;
       },
       Kind::malformedArchive},
      {"bin index equal to the bin count",
       [&] {
         codec::Bytes b = good;
         putBE(b, at.refItems[0] + 2 + 5, 2, 4);
         return b;
       },
       Kind::malformedArchive},
      {"content type id equal to the type count",
       [&] {
         codec::Bytes b = good;
         // The type bytes follow the bin's 4-byte item count, one per item. Ids 0 to 3 exist, so 4
         // is the first one out of range.
         b[at.binHeaders[0] + 4] = 4;
         return b;
       },
       Kind::malformedArchive},
      {"store offset inside the ref position table",
       [&] {
         codec::Bytes b = good;
         putBE(b, at.storeOffsetField, at.refPosTable + 8, 8);
         return b;
       },
       Kind::malformedArchive},
      {"store offset near 2^63",
       [&] {
         codec::Bytes b = good;
         // The largest signed 64-bit value: adding any positive offset to it would overflow a
         // signed sum.
         putBE(b, at.storeOffsetField, (1ull << 63) - 1, 8);
         return b;
       },
       Kind::malformedArchive},
      {"store offset of 2^63 and above",
       [&] {
         codec::Bytes b = good;
         putBE(b, at.storeOffsetField, ~0ull, 8);
         return b;
       },
       Kind::malformedArchive},
      {"bin position that overflows when added to the store data offset",
       [&] {
         codec::Bytes b = good;
         putBE(b, at.binPosTable, (1ull << 63) - 1, 8);
         return b;
       },
       Kind::malformedArchive},
      {"bin position just past the end",
       [&] {
         codec::Bytes b = good;
         // Bin positions count from the store's data, not from the start of the file, so the
         // file's own size always lands beyond the end.
         putBE(b, at.binPosTable + 8, b.size(), 8);
         return b;
       },
       Kind::malformedArchive},
      {"compressed length past the end",
       [&] {
         codec::Bytes b = good;
         // Skips bin 1's item count and its two type bytes to reach the compressed length.
         putBE(b, at.binHeaders[1] + 4 + 2, 0xFFFFFFFF, 4);
         return b;
       },
       Kind::malformedArchive},
      {"ref position that overflows",
       [&] {
         codec::Bytes b = good;
         putBE(b, at.refPosTable + 8, (1ull << 63) - 2, 8);
         return b;
       },
       Kind::malformedArchive},
      {"fragment running into the store",
       [&] {
         codec::Bytes b = good;
         // Skips the key length, "loud", the bin index and the item index, which leaves the
         // fragment's length byte. A fragment of 200 bytes would run on past the refs.
         const std::uint64_t lastFragment = at.refItems[4] + 2 + 4 + 4 + 2;
         b[lastFragment] = 200;
         return b;
       },
       Kind::malformedArchive},
      {"ref count far beyond the file",
       [&] {
         codec::Bytes b = good;
         putBE(b, at.refCountField, 0xFFFFFFFF, 4);
         return b;
       },
       Kind::malformedArchive},
      {"latin1 encoding on a broken structure",
       [] {
         SlobContents s = sampleContents();
         // The file has two faults, an encoding that is refused and a cut end. The expected kind
         // shows that the broken structure is reported ahead of the encoding.
         s.encoding = "latin1";
         codec::Bytes b = writeSlob(s);
         b.resize(b.size() - 3);
         return b;
       },
       Kind::malformedArchive},
      {"many bins overlapping one bin of many items",
       [] {
         SlobContents s = sampleContents();
         s.bins.assign(40, {});
         s.bins[0].assign(20000, SlobItem{0, ""});
         SlobLayout where;
         codec::Bytes b = writeSlob(s, &where);
         // All 40 positions now lead to the bin of 20000 items. Each position is valid by itself,
         // but together they claim 800000 items from a file that holds 20000, so a check of single
         // positions would let this through.
         for (int i = 1; i < 40; ++i) putBE(b, where.binPosTable + 8 * i, 0, 8);
         return b;
       },
       Kind::malformedArchive},
      {"many refs sharing one long ref item",
       [] {
         SlobContents s = sampleContents();
         s.refs.assign(2000, SlobRef{"k", 0, 0, ""});
         s.refs[0].key.assign(1000, 'k');
         SlobLayout where;
         codec::Bytes b = writeSlob(s, &where);
         // The same with refs: 2000 positions share one item of 1009 bytes, about 2 MB of claimed
         // items, while the items really written take about 21 KB.
         for (int i = 1; i < 2000; ++i) putBE(b, where.refPosTable + 8 * i, 0, 8);
         return b;
       },
       Kind::malformedArchive},
  };
  for (const Case& c : cases) {
    const auto error = openError(c.make());
    ASSERT_TRUE(error.has_value()) << c.what;
    EXPECT_EQ(error->kind(), c.expected) << c.what;
  }
  // Compares the error itself and not just its kind, so the path it was made with counts too.
  EXPECT_EQ(*openError(codec::Bytes(good.begin(), good.begin() + 40)),
            SlobError::fileNotReadable(dir_ / "dict.slob"));
  EXPECT_THROW(SlobDictionary::open(dir_ / "missing.slob"), SlobError);
}

TEST_F(SlobTest, EveryTruncationFailsCleanly) {
  const codec::Bytes good = writeSlob(sampleContents());
  // Cuts at every length from the empty file to one byte short. Below the minimum size the file
  // counts as unreadable; from there on the magic is intact and the missing end must be noticed,
  // even when only the last byte is gone.
  for (std::size_t size = 0; size < good.size(); ++size) {
    const auto error = openError(codec::Bytes(good.begin(), good.begin() + static_cast<long>(size)));
    ASSERT_TRUE(error.has_value()) << size;
    EXPECT_EQ(error->kind(), size < kMinimumFileSize ? Kind::fileNotReadable : Kind::malformedArchive)
        << size;
  }
}

// Every single damaged byte either fails to open with a SlobError or gives a dictionary whose
// look-ups, completions and resources answer without crashing.
TEST_F(SlobTest, DamagedBytesNeverCrash) {
  for (const std::string compression : {"", "zlib"}) {
    SlobContents contents = sampleContents();
    contents.compression = compression;
    const codec::Bytes good = writeSlob(contents);
    for (std::size_t pos = 0; pos < good.size(); ++pos) {
      // The masks turn over all bits, the lowest bit and the highest bit: a length of 5 becomes
      // 250, 4 and 133. That covers values far out of range as well as those off by one.
      for (const std::uint8_t mask : {0xFF, 0x01, 0x80}) {
        codec::Bytes damaged = good;
        damaged[pos] ^= mask;
        try {
          const auto slob = open(damaged);
          for (const char* word : {"apple", "banana", "style", "loud"}) slob->lookupExact(word);
          slob->prefixMatching("a", 10);
          slob->allHeadwords();
          slob->resourceForPath("images/a.png");
        } catch (const SlobError&) {
        }
      }
    }
  }
}

TEST_F(SlobTest, EncodingNamesAreMatchedByTheirLowerCasedStart) {
  // The last name passes because only its start is compared, and the first because case is
  // ignored.
  for (const std::string encoding : {"UTF-8", "utf8", "utf-8-variant"}) {
    SlobContents contents = sampleContents();
    contents.encoding = encoding;
    EXPECT_NO_THROW(open(writeSlob(contents))) << encoding;
  }
  SlobContents contents = sampleContents();
  contents.encoding = "latin1";
  EXPECT_EQ(*openError(writeSlob(contents)), SlobError::unsupportedEncoding("latin1"));
}

TEST_F(SlobTest, TitleComesFromTheLabelTag) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> tags;
    std::string title;
  };
  // In order: white space is trimmed, text after a NUL is dropped, the last of several labels
  // wins, and a blank or absent label falls back to the file name without its extension.
  const std::vector<Case> cases = {
      {{{"label", "  My Dictionary\n"}}, "My Dictionary"},
      {{{"label", std::string("Wiki\0more text", 14)}}, "Wiki"},
      {{{"label", "First"}, {"label", "Second"}}, "Second"},
      {{{"label", "   "}}, "Named"},
      {{{"created.by", "someone"}}, "Named"},
  };
  for (const Case& c : cases) {
    SlobContents contents = sampleContents();
    contents.tags = c.tags;
    EXPECT_EQ(open(writeSlob(contents), "Named.slob")->title(), c.title);
  }
}

TEST_F(SlobTest, RefsAreSortedByFoldedKeyThenRefNumber) {
  SlobContents contents = sampleContents();
  contents.refs = {{"b", 0, 0, ""}, {"A", 0, 0, ""}, {"a", 0, 0, ""}, {"B", 0, 0, ""}};
  const auto slob = open(writeSlob(contents));
  // By folded key, refs 1 and 2 ("A", "a") come before 0 and 3 ("b", "B"), and equal keys keep
  // their order in the file. The headword count is of distinct folded keys, hence 2, while
  // allHeadwords gives all four spellings.
  EXPECT_EQ(slob->sortedRefs(), (std::vector<std::uint32_t>{1, 2, 0, 3}));
  EXPECT_EQ(slob->headwordCount(), 2u);
  EXPECT_EQ(slob->allHeadwords(), (std::vector<std::string>{"A", "a", "b", "B"}));
}

TEST_F(SlobTest, LookUpChoosesMarkupByContentType) {
  SlobContents contents = sampleContents();
  contents.refs.push_back({"x", 0, 0, ""});
  contents.refs.push_back({"cat", 1, 0, ""});
  contents.refs.push_back({"y", 0, 0, ""});
  contents.refs.push_back({"Cat", 0, 0, ""});
  for (const std::string compression : {"", "zlib"}) {
    contents.compression = compression;
    const auto slob = open(writeSlob(contents));
    const auto cats = slob->lookupExact("CAT");
    ASSERT_EQ(cats.size(), 2u);
    // "cat" is ref 6 and "Cat" ref 8, so the entry from bin 1 comes first. Each ref gives an entry
    // of its own, although both share a folded key.
    EXPECT_EQ(cats[0], dict::DictionaryEntry({"cat"}, dict::EntryMarkup::html("<i>banana</i>"),
                                             dict::DictionaryFormat::slob, "Sample"));
    EXPECT_EQ(cats[1].headwords, std::vector<std::string>{"Cat"});
    EXPECT_EQ(slob->prefixMatching("ca", 10), std::vector<std::string>{"cat"});
    EXPECT_EQ(slob->lookupExact("style").at(0).markup, dict::EntryMarkup::rawText("b { color: red }"));
    EXPECT_TRUE(slob->lookupExact("images/a.png").empty());  // image/png: no entry
    EXPECT_TRUE(slob->lookupExact("loud").empty());          // TEXT/HTML in capitals: no entry
    EXPECT_TRUE(slob->lookupExact("").empty());
    EXPECT_TRUE(slob->prefixMatching("", 10).empty());
    EXPECT_TRUE(slob->prefixMatching("a", 0).empty());
    // Nine refs less one shared key. Refs to pictures and other items without an entry are counted
    // too, and the completion below offers them.
    EXPECT_EQ(slob->headwordCount(), 8u);  // cat and Cat share one key
    EXPECT_EQ(slob->prefixMatching("i", 10), std::vector<std::string>{"images/a.png"});
  }
}

TEST_F(SlobTest, PrefixCompletionEndsOnWholeCharacters) {
  SlobContents contents = sampleContents();
  contents.refs = {
      {"\u0915", 0, 0, ""}, {"\u0915\u093F", 0, 0, ""}, {"\u0915\u092E", 0, 0, ""}, {"Ka", 0, 0, ""}};
  const auto slob = open(writeSlob(contents));
  // U+093F is a vowel sign that joins the letter before it into one character, so the bare letter
  // is no whole-character prefix of that key. U+092E is a letter of its own, so that key is
  // offered.
  EXPECT_EQ(slob->prefixMatching("\u0915", 10), (std::vector<std::string>{"\u0915", "\u0915\u092E"}));
  EXPECT_EQ(slob->prefixMatching("\u0915\u093F", 10), std::vector<std::string>{"\u0915\u093F"});
  // Completions come back folded: the stored key is "Ka".
  EXPECT_EQ(slob->prefixMatching("K", 10), std::vector<std::string>{"ka"});
}

TEST_F(SlobTest, ResourcesAreFoundByExactStoredPath) {
  SlobContents contents = sampleContents();
  contents.refs.push_back({"a.png", 0, 1, ""});
  // Differs from the ref above only in case and leads to another item, so a look-up by folded key
  // could return the wrong resource.
  contents.refs.push_back({"A.PNG", 0, 2, ""});
  const auto slob = open(writeSlob(contents));
  struct Case {
    std::string path;
    std::optional<std::string> data;
  };
  // Leading slashes are dropped, however many there are, and the rest must match a stored key byte
  // for byte. A path with nothing left after that finds no resource.
  const std::vector<Case> cases = {
      {"/images/a.png", "PNG-BYTES"},
      {"images/a.png", "PNG-BYTES"},
      {"//a.png", "PNG-BYTES"},
      {"A.PNG", "b { color: red }"},
      {"a.PNG", std::nullopt},
      {"/", std::nullopt},
      {"", std::nullopt},
      {"images/b.png", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto resource = slob->resourceForPath(c.path);
    ASSERT_EQ(resource.has_value(), c.data.has_value()) << c.path;
    if (c.data) {
      EXPECT_EQ(std::string(resource->data.begin(), resource->data.end()), *c.data) << c.path;
    }
  }
  EXPECT_EQ(slob->resourceForPath("images/a.png")->mimeType, "image/png");
  // The type comes from the item's content type id and not from the extension in the path.
  EXPECT_EQ(slob->resourceForPath("A.PNG")->mimeType, "text/css");
}

TEST_F(SlobTest, UnknownCompressionOpensButServesNoItem) {
  SlobContents contents = sampleContents();
  contents.compression = "bz2";
  const auto slob = open(writeSlob(contents));
  // Keys lie outside the compressed bins, so completion and the headword list work without
  // decoding any bin.
  EXPECT_EQ(slob->prefixMatching("b", 10), std::vector<std::string>{"banana"});
  EXPECT_EQ(slob->allHeadwords().size(), 5u);
  EXPECT_EQ(slob->lookupExact("apple").at(0).markup, kDamaged);
  EXPECT_FALSE(slob->resourceForPath("images/a.png").has_value());
}

TEST_F(SlobTest, DamagedBinsAndItemsGiveDamagedEntriesAndAreNotCached) {
  SlobContents contents = sampleContents();
  contents.compression = "zlib";
  SlobLayout at;
  codec::Bytes bytes = writeSlob(contents, &at);
  // Corrupt the deflate data of bin 0 (after its 2-byte zlib header).
  const std::uint64_t block0 = at.binHeaders[0] + 4 + 3 + 4;
  for (int i = 2; i < 8; ++i) bytes[block0 + i] = 0xFF;
  const auto slob = open(bytes);
  // The second round would show a failed bin that had been kept from the first; the count of 0
  // confirms that nothing was stored.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(slob->lookupExact("apple").at(0).markup, kDamaged);
    EXPECT_EQ(store_.count(), 0);
  }
  EXPECT_EQ(slob->lookupExact("banana").size(), 1u);

  // Stored bins whose item table points outside the bin.
  SlobContents stored = sampleContents();
  SlobLayout storedAt;
  codec::Bytes damaged = writeSlob(stored, &storedAt);
  const std::uint64_t content0 = storedAt.binHeaders[0] + 4 + 3 + 4;
  putBE(damaged, content0, 0xFFFFFFF0, 4);                // item 0 position far outside
  // Three 4-byte positions come first, then each item as a 4-byte length and its bytes. Past the
  // table (12), item 0's length (4) and "<b>apple</b>" (12) lies the length of item 1.
  putBE(damaged, content0 + 12 + 4 + 12, 0xFFFFFFFF, 4);  // item 1 length far outside
  const auto broken = open(damaged);
  EXPECT_EQ(broken->lookupExact("apple").at(0).markup, kDamaged);
  EXPECT_FALSE(broken->resourceForPath("images/a.png").has_value());
  // Item 2 has its own position in the table, so the damage to its neighbours does not reach it.
  EXPECT_EQ(broken->lookupExact("style").size(), 1u);
}

TEST_F(SlobTest, BinCacheIsBoundedInBytesNotCount) {
  SlobContents contents;
  contents.compression = "zlib";
  // More bins than the former 16-entry cache held: with bytes to spare, every one stays warm.
  constexpr std::uint32_t kBins = 200;
  for (std::uint32_t b = 0; b < kBins; ++b) {
    contents.bins.push_back({{0, "word " + std::to_string(b)}});
    contents.refs.push_back({"w" + std::to_string(b), b, 0, ""});
  }
  const auto slob = open(writeSlob(contents));
  for (int b = 0; b < static_cast<int>(kBins); ++b) ASSERT_TRUE(slob->bin(b).has_value());
  // One block for each bin: the store has dropped none, and opening the file added none of its
  // own.
  EXPECT_EQ(store_.count(), kBins);
  const auto first = slob->bin(0);
  const auto again = slob->bin(0);  // a hit shares the cached block
  ASSERT_TRUE(first && again);
  EXPECT_EQ(first->get(), again->get());
  // Valid bins are 0 to kBins - 1; an index on either side gives no value instead of an error.
  EXPECT_FALSE(slob->bin(kBins).has_value());
  EXPECT_FALSE(slob->bin(-1).has_value());

  // Bins of 6 MiB each (zeros compress to almost nothing): the store's byte budget (64 MiB here)
  // stops the cache early.
  SlobContents huge;
  huge.compression = "zlib";
  const std::string big(6u << 20, '\0');
  for (std::uint32_t b = 0; b < 16; ++b) {
    huge.bins.push_back({{0, big}});
    huge.refs.push_back({"h" + std::to_string(b), b, 0, ""});
  }
  // Shares `store_` with the first dictionary, whose blocks count towards the same budget.
  const auto heavy = open(writeSlob(huge), "heavy.slob");
  // 16 bins of 6 MiB make 96 MiB, so at most 10 fit in the store. Each call must still return its
  // bin, whether or not the store can keep it.
  for (int b = 0; b < 16; ++b) ASSERT_TRUE(heavy->bin(b).has_value());
  EXPECT_LE(store_.bytes(), store_.byteBudget());
  // Fewer blocks than bins read from both files proves that some were dropped or not kept.
  EXPECT_LT(store_.count(), kBins + 16);
}

TEST_F(SlobTest, ConcurrentLookUpsAgree) {
  SlobContents contents;
  contents.compression = "zlib";
  for (std::uint32_t b = 0; b < 40; ++b) {
    contents.bins.push_back({{0, "article " + std::to_string(b)}});
    contents.refs.push_back({"w" + std::to_string(b), b, 0, ""});
  }
  const auto slob = open(writeSlob(contents));
  std::vector<std::thread> threads;
  std::atomic<int> wrong = 0;
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        // 7 and 40 have no common factor, so 40 rounds take a thread through every bin, and the
        // last 10 return to bins it has already read. Starting at `t` keeps the threads on
        // different bins within a round.
        const int b = (round * 7 + t) % 40;
        const auto entries = slob->lookupExact("w" + std::to_string(b));
        if (entries.size() != 1 ||
            entries[0].markup != dict::EntryMarkup::html("article " + std::to_string(b))) {
          ++wrong;
        }
      }
    });
  }
  // All threads must have ended before the count is read and before `slob`, which they use by
  // reference, goes away.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace tarnwick::slob
