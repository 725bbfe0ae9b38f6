// An article too large to show is answered from its size alone: the readers that learn an
// article's size before they read it (Slob item lengths, ZIM blob offsets, MDict key offsets, the
// dictd and StarDict indexes, a DSL card's or an XDXF article's extent) give the too-large entry
// without decoding, copying or parsing the article. Each dictionary is written here by its
// suite's test writer or sample maker, with one article of repetitive HTML ("huge") and one small
// one ("small"): the compressed ones a few hundred KB on disk holding 48 MiB (an MDict record block
// 15 MiB, as much as a block may claim without counting as a bomb), the plain dictd and
// StarDict files 4 MiB, the DSL and XDXF files an article of 6 MiB.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codec/block_cache.h"
#include "dict/dictionary_source.h"
#include "dict/open_context.h"
#include "dict/shown_entries.h"
#include "dictd_sample.h"
#include "files.h"
#include "formats/dictd/dictd_dictionary.h"
#include "formats/dsl/indexed_dsl_dictionary.h"
#include "formats/mdict/mdict_dictionary.h"
#include "formats/slob/slob_dictionary.h"
#include "formats/stardict/stardict_dictionary.h"
#include "formats/xdxf/xdxf_dictionary.h"
#include "formats/zim/zim_dictionary.h"
#include "mdict_writer.h"
#include "slob_writer.h"
#include "stardict_sample.h"
#include "temp_dir.h"
#include "zim_writer.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kHugeBytes = std::uint64_t{48} << 20;
constexpr std::uint64_t kPlainHugeBytes = std::uint64_t{4} << 20;
// An MDict record block may claim no more than its compressed bytes plausibly hold (a larger one is
// refused as a bomb when the file opens): 15 MiB stays within what any block may hold.
constexpr std::uint64_t kMdictHugeBytes = std::uint64_t{15} << 20;
// A DSL card is parsed up to four times the shown bound (its markup and indentation are not shown).
constexpr std::uint64_t kDslCardLines = 100'000;
constexpr std::string_view kDslLine = "\t[m1]a card without end, [b]written[/b] again and again[/m]\n";
constexpr std::string_view kSmall = "<p>a small article</p>";

std::string hugeArticle(std::uint64_t bytes = kHugeBytes) {
  constexpr std::string_view kLine = "<p>an article without end, written again and again</p>\n";
  std::string text;
  text.reserve(bytes);
  while (text.size() + kLine.size() <= bytes) text += kLine;
  text.append(bytes - text.size(), 'x');
  return text;
}

fs::path writeSlob(const fs::path& dir, const std::string& compression) {
  slob::testing::SlobContents contents;
  contents.compression = compression;
  contents.bins = {{{0, hugeArticle()}}, {{0, std::string(kSmall)}}};
  contents.refs = {{"huge", 0, 0, ""}, {"small", 1, 0, ""}};
  const fs::path path = dir / ("huge-" + compression + ".slob");
  testing::writeBytes(path, slob::testing::writeSlob(contents));
  return path;
}

fs::path writeZim(const fs::path& dir, std::uint8_t compression) {
  zim::testing::ZimContents contents;
  contents.entries = {{'C', "huge", "huge", 0, 0, 0}, {'C', "small", "small", 0, 1, 0}};
  contents.clusters = {{compression, false, {hugeArticle()}}, {compression, false, {std::string(kSmall)}}};
  const fs::path path = dir / ("huge-" + std::to_string(compression) + ".zim");
  testing::writeBytes(path, zim::testing::writeZim(contents));
  return path;
}

fs::path writeMdict(const fs::path& dir) {
  using namespace testing::mdict_writer;
  const std::string huge = hugeArticle(kMdictHugeBytes);
  const Written written = write({{"huge", recordText(huge)}, {"small", recordText(kSmall)}});
  const fs::path path = dir / "huge.mdx";
  testing::writeBytes(path, written.bytes);
  return path;
}

// A DSL card "huge" of kDslCardLines lines and a card "small".
void writeDsl(const fs::path& dir) {
  std::string text = "\xEF\xBB\xBF#NAME \"Huge\"\n\nhuge\n";
  for (std::uint64_t i = 0; i < kDslCardLines; ++i) text += kDslLine;
  text += "small\n\t" + std::string("a small article") + "\n";
  testing::writeText(dir / "huge.dsl", text);
}

// An XDXF article "huge" of kDslCardLines lines (its body, from <k> on) and an article "small".
constexpr std::string_view kXdxfLine = "<def>an article without end, <b>written</b> again and again</def>\n";
void writeXdxf(const fs::path& dir) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xdxf lang_from=\"ENG\" lang_to=\"ENG\" format=\"visual\">\n"
      "<full_name>Huge</full_name>\n<ar><k>huge</k>\n";
  for (std::uint64_t i = 0; i < kDslCardLines; ++i) text += kXdxfLine;
  text += "</ar>\n<ar><k>small</k>\na small article</ar>\n</xdxf>\n";
  testing::writeText(dir / "huge.xdxf", text);
}

// The fixtures, written once for the whole run (a repeated run reuses them).
const fs::path& fixtures() {
  static const testing::TempDir dir;
  static const bool written = [] {
    writeSlob(dir.path(), "zlib");
    writeSlob(dir.path(), "lzma2");
    writeZim(dir.path(), 2);
    writeZim(dir.path(), 5);
    writeMdict(dir.path());
    const std::vector<std::pair<std::string, std::string>> plain = {{"huge", hugeArticle(kPlainHugeBytes)},
                                                                     {"small", std::string(kSmall)}};
    testing::makeDictdDictionary(dir.path(), "huge", plain);
    testing::makeStarDict(dir.path(), "huge", "huge", 'h', plain);
    writeDsl(dir.path());
    writeXdxf(dir.path());
    return true;
  }();
  (void)written;
  return dir.path();
}

// The process's resident memory and its peak since the last resetPeak(), in bytes.
std::uint64_t statusBytes(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::stoull(line.substr(field.size())) * 1024;
  }
  return 0;
}
bool resetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

struct Case {
  std::string name;
  std::string file;
  std::function<std::shared_ptr<const dict::DictionarySource>(const fs::path&, const dict::OpenContext&)> open;
  std::uint64_t bytes = kHugeBytes;  // the huge article's
};

TEST(TooLargeArticle, IsAnsweredFromItsSizeWithoutReadingItWhole) {
  const auto slob = [](const fs::path& p, const dict::OpenContext& c) -> std::shared_ptr<const dict::DictionarySource> {
    return slob::SlobDictionary::open(p, c);
  };
  const auto zim = [](const fs::path& p, const dict::OpenContext& c) -> std::shared_ptr<const dict::DictionarySource> {
    return zim::ZimDictionary::open(p, c);
  };
  const auto mdict = [](const fs::path& p, const dict::OpenContext& c) -> std::shared_ptr<const dict::DictionarySource> {
    return mdict::MDictDictionary::open(p, c);
  };
  const auto dictd = [](const fs::path& p, const dict::OpenContext& c) -> std::shared_ptr<const dict::DictionarySource> {
    return dictd::DictdDictionary::open(p, c);
  };
  const auto stardict = [](const fs::path& p, const dict::OpenContext& c) -> std::shared_ptr<const dict::DictionarySource> {
    return stardict::StarDictDictionary::open(p, c);
  };
  const auto dsl = [](const fs::path& p, const dict::OpenContext& c) -> std::shared_ptr<const dict::DictionarySource> {
    return dsl::IndexedDSLDictionary::open(p, c);
  };
  const auto xdxf = [](const fs::path& p, const dict::OpenContext& c) -> std::shared_ptr<const dict::DictionarySource> {
    return xdxf::XdxfDictionary::open(p, c);
  };
  const std::vector<Case> cases = {
      {"Slob, zlib bins", "huge-zlib.slob", slob},     {"Slob, LZMA2 bins", "huge-lzma2.slob", slob},
      {"ZIM, zlib cluster", "huge-2.zim", zim},        {"ZIM, Zstandard cluster", "huge-5.zim", zim},
      {"MDict, zlib record block", "huge.mdx", mdict, kMdictHugeBytes},
      {"dictd, plain data", "huge.index", dictd, kPlainHugeBytes},
      {"StarDict, plain data", "huge.ifo", stardict, kPlainHugeBytes},
      // The card's body without its indentation, joined by line feeds: the text the body index keeps.
      {"DSL, plain text", "huge.dsl", dsl, kDslCardLines * (kDslLine.size() - 1) - 1},
      {"XDXF, plain text", "huge.xdxf", xdxf, std::string_view("<k>huge</k>\n").size() + kDslCardLines * kXdxfLine.size()},
  };
  const fs::path& dir = fixtures();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.bytes == kHugeBytes || c.bytes == kMdictHugeBytes) {
      EXPECT_LT(fs::file_size(dir / c.file), std::uint64_t{1} << 20);  // small on disk
    }
    codec::BlockStore store;
    dict::OpenContext context;
    context.blocks = &store;
    const auto dictionary = c.open(dir / c.file, context);

    const bool peakKnown = resetPeak();
    const std::uint64_t resident = statusBytes("VmRSS:");
    const std::vector<dict::DictionaryEntry> entries = dictionary->lookupExact("huge");
    const std::uint64_t peak = statusBytes("VmHWM:");

    // Read whole, the article would take 48 MiB decoded, again as a copy and again as text; its
    // size is learnt from a few KiB (at most the 8 MiB a ZIM cluster's first look decodes).
    EXPECT_LE(store.bytes(), std::int64_t{9} << 20);
    if (peakKnown) {
      EXPECT_LE(peak - std::min(peak, resident), std::uint64_t{24} << 20);
    }
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].headwords, std::vector<std::string>{"huge"});
    const auto bound = dict::shownBound(entries[0].markup);
    EXPECT_TRUE(bound.has_value()) << "the article itself was given";
    if (bound) {
      EXPECT_EQ(bound->kind, dict::ShownBound::Kind::tooLarge);
      EXPECT_EQ(bound->count, c.bytes);
    }

    // The dictionary's other articles read as ever.
    const std::vector<dict::DictionaryEntry> small = dictionary->lookupExact("small");
    ASSERT_EQ(small.size(), 1u);
    EXPECT_FALSE(small[0].markup.isUnavailable());
    EXPECT_NE(small[0].markup.plainText().find("a small article"), std::string::npos);
  }
}

}  // namespace
}  // namespace tarnwick
