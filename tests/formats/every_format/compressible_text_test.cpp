// Honest, very compressible dictionaries are never refused as decompression bombs: a
// template-heavy text (every article one sense block of markup repeated twenty times, as
// generated dictionaries are) compresses 90 to 210 times, and in every container the readers
// bound by a ratio — one gzip member, dictzip, a BGL block stream, an MDict record block, an Apple
// Body.data section, Sdict's articles — it loads and answers with the right article. Each text is
// past the 16 MiB every file may inflate to whatever its size, so only the ratio decides. The
// bombs beside them (zeros, one entry repeated) stay refused: each format's own suite.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "apple_bundle_writer.h"
#include "bgl_writer.h"
#include "codec/gzip_member.h"
#include "dict/dictionary_source.h"
#include "dict/open_context.h"
#include "dictd_sample.h"
#include "files.h"
#include "formats/apple/apple_dictionary.h"
#include "formats/babylon/babylon_dictionary.h"
#include "formats/dictd/dictd_dictionary.h"
#include "formats/dsl/indexed_dsl_dictionary.h"
#include "formats/mdict/mdict_dictionary.h"
#include "formats/sdict/sdict_dictionary.h"
#include "formats/stardict/stardict_dictionary.h"
#include "formats/xdxf/xdxf_dictionary.h"
#include "gzip_bomb.h"
#include "mdict_writer.h"
#include "run_tool.h"
#include "sdict_writer.h"
#include "stardict_sample.h"
#include "temp_dir.h"

namespace tarnwick::compressible_text {  // named apart: the suite is built in unity batches
namespace {

namespace fs = std::filesystem;

constexpr int kRepeats = 20;
// About 24 MiB of text in each container, past the 16 MiB allowance; the dictd case is the size
// first reported (8,500 words, about 40 MiB).
constexpr int kWords = 5'200;
constexpr int kReportedWords = 8'500;

std::string word(int i) {
  std::string digits = std::to_string(i);
  return "w" + std::string(6 - digits.size(), '0') + digits;
}

// One sense block of each markup, filled with the word (as bench/support/make_bombs.py writes).
std::string htmlBody(const std::string& w) {
  std::string sense = "<div class=\"sense\"><span class=\"num\">1.</span> <span class=\"pos\">noun</span> <span "
                      "class=\"def\">a meaning of <b>" + w + "</b> as the template writes it for every word</span> "
                      "<span class=\"ex\">an example: the " + w + " is here</span></div>\n";
  std::string body;
  for (int i = 0; i < kRepeats; ++i) body += sense;
  return body;
}

std::string dslCard(const std::string& w) {
  std::string card = w + "\n";
  for (int i = 0; i < kRepeats; ++i) {
    card += "\t[m1][b]1.[/b] [p]n[/p] [trn]a meaning of [b]" + w + "[/b] as the template writes it for every word"
            "[/trn][/m]\n\t[m2][ex][lang id=1033]an example: the " + w + " is here[/lang][/ex][/m]\n";
  }
  return card;
}

std::string xdxfArticle(const std::string& w) {
  std::string article = "<ar><k>" + w + "</k>";
  for (int i = 0; i < kRepeats; ++i) {
    article += "<def><gr>noun</gr> <dtrn>a meaning of <b>" + w + "</b> as the template writes it for every word"
               "</dtrn> <ex><ex_orig>an example: the " + w + " is here</ex_orig></ex></def>\n";
  }
  return article + "</ar>\n";
}

std::vector<std::pair<std::string, std::string>> htmlArticles(int count) {
  std::vector<std::pair<std::string, std::string>> articles;
  articles.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) articles.emplace_back(word(i), htmlBody(word(i)));
  return articles;
}

std::uint64_t textBytes(const std::vector<std::pair<std::string, std::string>>& articles) {
  std::uint64_t total = 0;
  for (const auto& [headword, body] : articles) total += body.size();
  return total;
}

// `path` packed in place by dictzip (path + ".dz").
void dictzip(const fs::path& path) { ASSERT_EQ(testing::runTool({"dictzip", path.string()}).exitCode, 0); }

// `path` replaced by one plain gzip member of it (path + ".dz").
void gzipInPlace(const fs::path& path) {
  testing::writeGzipFile(path.string() + ".dz", testing::readText(path));
  fs::remove(path);
}

struct Written {
  fs::path open;            // what the reader opens
  fs::path compressed;      // the file whose ratio it is
  std::uint64_t text = 0;   // the text's bytes
  int words = kWords;
};

using Opener = std::function<dict::DictionarySourcePtr(const fs::path&)>;

struct Case {
  const char* name;
  std::function<Written(const fs::path&)> write;
  Opener open;
};

template <class Reader>
Opener opener() {
  return [](const fs::path& path) -> dict::DictionarySourcePtr { return Reader::open(path, dict::OpenContext{}); };
}

Written dictd(const fs::path& dir, bool packed) {
  const auto articles = htmlArticles(packed ? kWords : kReportedWords);
  const fs::path index = testing::makeDictdDictionary(dir, "gen", articles);
  packed ? dictzip(dir / "gen.dict") : gzipInPlace(dir / "gen.dict");
  return {index, dir / "gen.dict.dz", textBytes(articles), static_cast<int>(articles.size())};
}

Written stardict(const fs::path& dir) {
  const auto articles = htmlArticles(kWords);
  const fs::path ifo = testing::makeStarDict(dir, "gen", "Template", 'h', articles);
  gzipInPlace(dir / "gen.dict");
  return {ifo, dir / "gen.dict.dz", textBytes(articles)};
}

Written dsl(const fs::path& dir, bool packed) {
  std::string text = "#NAME\t\"Template\"\n#INDEX_LANGUAGE\t\"English\"\n#CONTENTS_LANGUAGE\t\"English\"\n\n";
  for (int i = 0; i < kWords; ++i) text += dslCard(word(i)) + "\n";
  testing::writeText(dir / "gen.dsl", text);
  packed ? dictzip(dir / "gen.dsl") : gzipInPlace(dir / "gen.dsl");
  return {dir / "gen.dsl.dz", dir / "gen.dsl.dz", text.size()};
}

Written xdxf(const fs::path& dir) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xdxf lang_from=\"ENG\" lang_to=\"ENG\" "
                     "format=\"logical\">\n<full_name>Template</full_name>\n<lexicon>\n";
  for (int i = 0; i < kWords; ++i) text += xdxfArticle(word(i));
  text += "</lexicon>\n</xdxf>\n";
  testing::writeGzipFile(dir / "gen.xdxf.dz", text);
  return {dir / "gen.xdxf.dz", dir / "gen.xdxf.dz", text.size()};
}

Written bgl(const fs::path& dir) {
  testing::BglWriter writer;
  writer.property(0x01, testing::bglBytes("Template")).property(0x11, {0x00, 0x00, 0x80, 0x00});  // UTF-8
  for (const auto& [headword, body] : htmlArticles(kWords)) writer.entry(testing::bglBytes(headword), testing::bglBytes(body));
  writer.write(dir / "gen.bgl");
  return {dir / "gen.bgl", dir / "gen.bgl", writer.stream().size()};
}

// Every article in one record block.
Written mdict(const fs::path& dir) {
  using namespace testing::mdict_writer;
  std::vector<Record> records;
  std::uint64_t text = 0;
  for (const auto& [headword, body] : htmlArticles(kWords)) {
    records.push_back({headword, recordText(body)});
    text += body.size();
  }
  Options options;
  options.recordBlockBytes = std::size_t{1} << 30;
  testing::writeBytes(dir / "gen.mdx", write(records, options).bytes);
  return {dir / "gen.mdx", dir / "gen.mdx", text};
}

// Every entry in one Body.data section.
Written apple(const fs::path& dir) {
  std::vector<testing::apple::WriterEntry> entries;
  std::uint64_t text = 0;
  for (const auto& [headword, body] : htmlArticles(kWords)) {
    entries.push_back({{{headword, 0}}, headword, body});
    text += body.size();
  }
  testing::apple::BundleOptions options;
  options.entriesPerSection = kWords;
  const fs::path bundle = testing::apple::writeBundle(dir, "Template", entries, options);
  fs::path body;
  for (const auto& entry : fs::recursive_directory_iterator(bundle)) {
    if (entry.path().filename() == "Body.data") body = entry.path();
  }
  return {bundle, body, text};
}

// Sdict compresses each article alone: the ratio is an article's.
Written sdict(const fs::path& dir) {
  testing::SdictContents contents;
  std::uint64_t text = 0;
  for (const auto& [headword, body] : htmlArticles(kWords)) {
    contents.words.push_back({headword, body});
    text += body.size();
  }
  testing::writeSdict(dir / "gen.dct", contents);
  return {dir / "gen.dct", dir / "gen.dct", text};
}

TEST(CompressibleText, IsNeverRefusedAsABombInAnyContainer) {
  const std::vector<Case> cases = {
      {"dictd data, one gzip member (about 40 MiB)", [](const fs::path& d) { return dictd(d, false); },
       opener<dictd::DictdDictionary>()},
      {"dictd data, dictzip", [](const fs::path& d) { return dictd(d, true); }, opener<dictd::DictdDictionary>()},
      {"StarDict data, one gzip member", stardict, opener<stardict::StarDictDictionary>()},
      {"DSL, one gzip member", [](const fs::path& d) { return dsl(d, false); }, opener<dsl::IndexedDSLDictionary>()},
      {"DSL, dictzip", [](const fs::path& d) { return dsl(d, true); }, opener<dsl::IndexedDSLDictionary>()},
      {"XDXF, one gzip member", xdxf, opener<xdxf::XdxfDictionary>()},
      {"Babylon block stream", bgl, opener<babylon::BabylonDictionary>()},
      {"MDict, one record block", mdict, opener<mdict::MDictDictionary>()},
      {"Apple, one Body.data section", apple, opener<apple::AppleDictionary>()},
      {"Sdict, zlib articles", sdict, opener<sdict::SdictDictionary>()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::TempDir dir;
    const Written written = c.write(dir.path());
    if (::testing::Test::HasFatalFailure()) return;
    const std::uint64_t stored = fs::file_size(written.compressed);
    const std::uint64_t ratio = written.text / stored;
    SCOPED_TRACE("text " + std::to_string(written.text) + " bytes, " + std::to_string(ratio) + " times its file");
    // Past what any file may inflate to, and far past what the old line (40 times) let through;
    // Sdict's articles, compressed one by one, are the exception that shows every container.
    EXPECT_GT(written.text, codec::kMinTextAllowance);
    if (written.compressed.extension() != ".dct") {
      EXPECT_GE(ratio, 80u);
    }

    dict::DictionarySourcePtr source;
    try {
      source = c.open(written.open);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "refused: " << e.what();
      continue;
    }
    ASSERT_NE(source, nullptr);
    for (const int i : {0, written.words / 2, written.words - 1}) {
      const std::string w = word(i);
      const auto entries = source->lookupExact(w);
      ASSERT_FALSE(entries.empty()) << w;
      EXPECT_EQ(entries.front().headwords.front(), w);
      ASSERT_FALSE(entries.front().markup.isUnavailable()) << w;
      const std::string text = entries.front().markup.plainText();
      EXPECT_NE(text.find("an example: the " + w + " is here"), std::string::npos) << w << ": " << text.substr(0, 300);
    }
  }
}

}  // namespace
}  // namespace tarnwick::compressible_text
