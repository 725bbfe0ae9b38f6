// The opening contract of the Babylon reader: the sample maker, FIFOs refused at once, errors on
// base::Error, cancellation, a stream of nothing refused while it inflates, and settings that
// come after the records.
#include <gtest/gtest.h>

#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "babylon_sample.h"
#include "base/error.h"
#include "bgl_writer.h"
#include "fifo_check.h"
#include "files.h"
#include "formats/babylon/babylon_dictionary.h"
#include "formats/babylon/babylon_error.h"
#include "formats/babylon/bgl_file.h"
#include "temp_dir.h"

namespace tarnwick::babylon {
namespace {

using testing::BglBytes;
using testing::bglBytes;
using testing::BglWriter;

const std::vector<std::string> kWords = {"house", "Straße", "日本語", "café"};

TEST(BabylonOpening, TheSampleOpensWithItsHeadwords) {
  testing::TempDir dir;
  const auto d = BabylonDictionary::open(testing::makeBabylonSample(dir.path(), kWords));
  EXPECT_EQ(d->title(), "Sample Babylon");
  EXPECT_EQ(d->headwordCount(), kWords.size());
  for (const auto& word : kWords) {
    const auto found = d->lookupExact(word);
    ASSERT_EQ(found.size(), 1u) << word;
    EXPECT_EQ(found[0].headwords, std::vector<std::string>{word});
    EXPECT_EQ(found[0].sourceFormat, dict::DictionaryFormat::babylon);
    EXPECT_EQ(found[0].sourceTitle, "Sample Babylon");
    EXPECT_EQ(found[0].markup, dict::EntryMarkup::html("article of " + word));
  }
  std::vector<std::string> streamed;
  d->forEachHeadword([&](std::string_view w) { streamed.emplace_back(w); });
  EXPECT_EQ(streamed, d->allHeadwords());
  std::size_t visited = 0;
  d->forEachIndexEntry([&](dict::IndexableEntry&& entry) {
    EXPECT_EQ(entry.headwords, std::vector<std::string>{kWords[visited]});
    ++visited;
  });
  EXPECT_EQ(visited, kWords.size());
}

TEST(BabylonOpening, FifosAreRefusedAtOnce) {
  testing::TempDir dir;
  testing::makeFifo(dir / "x.bgl");
  testing::expectErrorOf<BabylonError>(testing::openPromptly([&] { BabylonDictionary::open(dir / "x.bgl"); }),
                                       [&](const BabylonError& e) {
                                         EXPECT_EQ(e, BabylonError::fileNotReadable(dir / "x.bgl"));
                                         EXPECT_EQ(e.category(), base::ErrorCategory::unreadable);
                                         EXPECT_TRUE(e.cause());
                                       });
}

// 1 GiB of zeros in the gzip member used to be inflated whole and cut into half a billion empty
// blocks before the file was refused. The blocks are walked while the stream inflates now, so
// the memory is one window; here a stream of zeros within what any file may inflate to (16 MiB)
// shows the answer is still "holds no entries" (a longer one is a bomb: see below).
TEST(BabylonOpening, AStreamOfZerosHoldsNoEntries) {
  testing::TempDir dir;
  BglBytes file = {0x12, 0x34, 0x00, 0x01, 0x00, 0x06};
  const BglBytes member = testing::gzipMember(BglBytes(15u << 20, 0x00));
  file.insert(file.end(), member.begin(), member.end());
  testing::writeBytes(dir / "zeros.bgl", file);
  try {
    BabylonDictionary::open(dir / "zeros.bgl");
    ADD_FAILURE() << "opened";
  } catch (const BabylonError& e) {
    EXPECT_EQ(e, BabylonError::noEntries(dir / "zeros.bgl"));
    EXPECT_EQ(e.category(), base::ErrorCategory::notThisFormat);
  }
  // The same zeros after a record: the record is found, the zeros cost nothing more.
  BglWriter writer;
  writer.entry(bglBytes("word"), bglBytes("text"));
  BglBytes stream = writer.stream();
  stream.resize(stream.size() + (15u << 20), 0x00);
  BglBytes withRecord = {0x12, 0x34, 0x00, 0x01, 0x00, 0x06};
  const BglBytes recordMember = testing::gzipMember(stream);
  withRecord.insert(withRecord.end(), recordMember.begin(), recordMember.end());
  testing::writeBytes(dir / "record.bgl", withRecord);
  EXPECT_EQ(BabylonDictionary::open(dir / "record.bgl")->lookupExact("word").size(), 1u);
}

// A block stream may be at most 300 times the compressed bytes it came from, past 16 MiB (no
// honest text compresses past about 210 times); and give at most 262,144 headwords and one per 8
// of those bytes. A few hundred kilobytes that inflate to tens of megabytes of zeros, of one word's
// articles, of one long article or of millions of tiny records used to be inflated to the end
// (the articles kept, the long one held whole as one block); each is refused as damaged now,
// with the reason, once it passes the bound.
TEST(BabylonOpening, AStreamPastWhatItsCompressedBytesHoldIsADecompressionBomb) {
  struct Case {
    const char* name;
    std::function<BglBytes()> stream;
  };
  const std::vector<Case> cases = {
      {"zeros", [] { return BglBytes(40u << 20, 0x00); }},
      {"one word's articles",
       [] {
         BglWriter writer;
         const BglBytes article(60'000, 'a');
         for (int i = 0; i < 500; ++i) writer.entry(bglBytes("bomb"), article);
         return writer.stream();
       }},
      {"one long article",
       [] {
         BglWriter writer;
         writer.longEntry(bglBytes("bomb"), BglBytes(40u << 20, 'a'));
         return writer.stream();
       }},
      // Within what text may inflate to, but 2.6 million one-letter records (15 MiB): about a
      // hundred bytes of index each, 340 MB held for 23 KB of file.
      {"one-letter records",
       [] {
         BglWriter one;
         one.entry(bglBytes("b"), bglBytes("x"));
         BglBytes stream;
         while (stream.size() + one.stream().size() <= (15u << 20)) {
           stream.insert(stream.end(), one.stream().begin(), one.stream().end());
         }
         return stream;
       }},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BglBytes file = {0x12, 0x34, 0x00, 0x01, 0x00, 0x06};
    const BglBytes member = testing::gzipMember(c.stream());
    ASSERT_LT(member.size(), 1u << 20);
    file.insert(file.end(), member.begin(), member.end());
    testing::writeBytes(dir / "bomb.bgl", file);
    try {
      BabylonDictionary::open(dir / "bomb.bgl");
      ADD_FAILURE() << "opened";
    } catch (const BabylonError& e) {
      EXPECT_EQ(e.kind(), BabylonError::Kind::decompressionFailed);
      EXPECT_EQ(e.category(), base::ErrorCategory::malformed);
      EXPECT_EQ(e.path(), dir / "bomb.bgl");
      EXPECT_NE(base::describeChain(std::current_exception()).find("a decompression bomb"), std::string::npos)
          << base::describeChain(std::current_exception());
    }
  }
}

// A block may not declare more than 256 MiB: the walk holds one block at a time.
TEST(BabylonOpening, ABlockOverTheCapIsRefused) {
  BglBytes stream = {0x31, 0x10, 0x00, 0x00, 0x01};  // type 1, 4 length bytes: 256 MiB + 1
  BglBytes file = {0x12, 0x34, 0x00, 0x01, 0x00, 0x06};
  const BglBytes member = testing::gzipMember(stream);
  file.insert(file.end(), member.begin(), member.end());
  try {
    BglFile::parse(codec::ByteView(file)).forEachBlock([](const BglFile::Block&) {});
    ADD_FAILURE();
  } catch (const BabylonError& e) {
    EXPECT_EQ(e.kind(), BabylonError::Kind::badHeader);
    EXPECT_EQ(e.category(), base::ErrorCategory::malformed);
  }
}

// Records are decoded with the charsets in force at the first record; a charset property that
// comes later makes the reader decode them again, so the answer does not depend on the order.
TEST(BabylonOpening, LateCharsetSettingsStillApply) {
  testing::TempDir dir;
  const BglBytes cp1251House = {0xE4, 0xEE, 0xEC};  // "дом"
  BglWriter late;
  late.entry(cp1251House, bglBytes("x")).property(0x1A, {0x44}).property(0x1B, {0x44});
  late.write(dir / "late.bgl");
  BglWriter early;
  early.property(0x1A, {0x44}).property(0x1B, {0x44}).entry(cp1251House, bglBytes("x"));
  early.write(dir / "early.bgl");
  const auto a = BabylonDictionary::open(dir / "late.bgl");
  const auto b = BabylonDictionary::open(dir / "early.bgl");
  EXPECT_EQ(a->allHeadwords(), b->allHeadwords());
  EXPECT_EQ(a->allHeadwords(), std::vector<std::string>{"дом"});
  EXPECT_EQ(a->lookupExact("ДОМ").size(), 1u);
}

TEST(BabylonOpening, CancellationStopsTheWalk) {
  testing::TempDir dir;
  const auto path = testing::makeBabylonSample(dir.path(), kWords);
  std::stop_source stop;
  stop.request_stop();
  dict::OpenContext context;
  context.stop = stop.get_token();
  EXPECT_THROW(BabylonDictionary::open(path, context), base::OperationCancelled);
  const auto d = BabylonDictionary::open(path);
  EXPECT_THROW(d->forEachIndexEntry([](dict::IndexableEntry&&) {}, stop.get_token()), base::OperationCancelled);
}

}  // namespace
}  // namespace tarnwick::babylon
