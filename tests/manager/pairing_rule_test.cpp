// The pairing rule over the five layouts of generated dictionaries: dictd with plain and dictzip
// data, StarDict with .idx, .idx and .syn, and .idx.gz (pairing_table.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "dictd_sample.h"
#include "formats/common/data_fit.h"
#include "indexes/opening_cache_folder.h"
#include "pairing_table.h"
#include "run_tool.h"

namespace tarnwick {
namespace {
namespace pairing_rule {

namespace fs = std::filesystem;
using Layout = testing::pairing::Layout;
using Variant = testing::pairing::Variant;

using Articles = std::vector<std::pair<std::string, std::string>>;

// Version 1: w000…w199; version 2: w020…w239, every article longer (every offset moves). Each
// article names its own word and version.
Articles articlesOf(int version) {
  Articles articles;
  // The two ranges overlap in w020 to w199, so w005 exists only in version 1, w230 only in version
  // 2 and w100 in both; layout() relies on this.
  for (int i = version == 1 ? 0 : 20; i < (version == 1 ? 200 : 240); ++i) {
    char word[8];
    std::snprintf(word, sizeof word, "w%03d", i);
    // A version 1 article is 18 bytes and a version 2 article 41, so w021 starts at offset 378 in
    // version 1 but at 41 in version 2.
    articles.emplace_back(word, version == 1 ? std::string("v1 text of ") + word + " .\n"
                                             : std::string("VERSION2 text of ") + word + " (second edition) .\n");
  }
  return articles;
}

// What follows the last indexed article (Debian's gcide has one such article): 225 bytes in
// version 2.
std::string tailOf(Variant variant) {
  if (variant == Variant::v2WithoutTail) return {};
  if (variant == Variant::v2) {
    std::string tail = "zzunindexed\n   an article no index line addresses, version 2";
    tail.resize(224, '.');
    return tail + "\n";
  }
  // Only unindexed bytes differ here, 59 instead of 50, so the index files written for this
  // variant match those of plain v1 byte for byte.
  if (variant == Variant::v1TailEdited) return "zzunindexed\n   an article no index line addresses [rev. 2]\n";
  return "zzunindexed\n   an article no index line addresses\n";
}

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before dictzip or gzip runs on it.
void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The data (articles back to back, in reverse order for v1Reordered, then the tail) and each
// article's offset and size, in the articles' order.
std::pair<std::string, std::vector<std::pair<std::uint32_t, std::uint32_t>>> dataOf(const Articles& articles, Variant variant) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> at(articles.size());
  std::string data;
  const bool reversed = variant == Variant::v1Reordered;
  for (std::size_t k = 0; k < articles.size(); ++k) {
    // Offsets are stored under the article's number, not its place in the data. Reversed, w199 is
    // written first and gets offset 0, while w000 gets 199 * 18 = 3582. As all version 1 articles
    // have the same size, the data keeps its length and only the word-to-offset mapping changes.
    const std::size_t i = reversed ? articles.size() - 1 - k : k;
    at[i] = {static_cast<std::uint32_t>(data.size()), static_cast<std::uint32_t>(articles[i].second.size())};
    data += articles[i].second;
  }
  return {data + tailOf(variant), at};
}

bool isV2(Variant variant) { return variant == Variant::v2 || variant == Variant::v2WithoutTail; }

// Whether the data is dictzipped in this variant (`zipped`: in the layout's own).
bool dataZipped(bool zipped, Variant variant) { return variant == Variant::v1Recompressed ? !zipped : zipped; }

// The tool replaces gen.dict with gen.dict.dz, so only one of the two is left in the folder. A
// failed ASSERT_EQ returns from this helper alone; the caller runs on with the failure recorded.
void dictzip(const fs::path& data) { ASSERT_EQ(testing::runTool({"dictzip", data.string()}).exitCode, 0); }

std::string dictdNumber(std::uint64_t n) { return testing::base64Number(n); }

void writeDictd(const fs::path& dir, Variant variant, bool zipped) {
  const Articles articles = articlesOf(isV2(variant) ? 2 : 1);
  const auto [data, at] = dataOf(articles, variant);
  std::string index;
  for (std::size_t i = 0; i < articles.size(); ++i) {
    index += articles[i].first + "\t" + dictdNumber(at[i].first) + "\t" + dictdNumber(at[i].second) + "\n";
    // The synonym is a second index line with w100's own offset and size, placed right after it to
    // keep the words sorted. The data does not change.
    if (variant == Variant::v1WithSynonyms && articles[i].first == "w100") {
      index += "w100syn\t" + dictdNumber(at[i].first) + "\t" + dictdNumber(at[i].second) + "\n";
    }
  }
  writeFile(dir / "gen.index", index);
  writeFile(dir / "gen.dict", data);
  if (dataZipped(zipped, variant)) dictzip(dir / "gen.dict");
}

enum class StarIndex { idx, idxWithSyn, idxGz };

// The most significant byte comes first, whatever the host's byte order: 3582 becomes 00 00 0D FE.
std::string bigEndian(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}

void writeStarDict(const fs::path& dir, Variant variant, StarIndex kind) {
  const Articles articles = articlesOf(isV2(variant) ? 2 : 1);
  const auto [data, at] = dataOf(articles, variant);
  std::string idx;
  std::string syn;
  std::size_t entries = 0;
  for (std::size_t i = 0; i < articles.size(); ++i) {
    // Each entry is the word, a null byte and two 4-byte numbers, 13 bytes for a four-character
    // word, so plain v1 gives an idx of 2600 bytes.
    idx += articles[i].first + '\0' + bigEndian(at[i].first) + bigEndian(at[i].second);
    ++entries;
    if (variant == Variant::v1WithSynonyms && articles[i].first == "w100") {
      if (kind == StarIndex::idxWithSyn) {
        // A .syn record points to an entry's position in .idx, not to an offset in the data. The
        // article number serves as that position because this layout adds no extra entries to
        // .idx. The std::string is needed: a bare literal plus '\0' would be pointer arithmetic
        // and drop the null byte.
        syn += std::string("w100syn") + '\0' + bigEndian(static_cast<std::uint32_t>(i));
      } else {
        idx += std::string("w100syn") + '\0' + bigEndian(at[i].first) + bigEndian(at[i].second);
        ++entries;
      }
    }
  }
  // This layout has a .syn in every variant, so v1WithSynonyms changes the file's content rather
  // than making it appear. Entry 0 is w000 in version 1 and w020 in version 2.
  if (kind == StarIndex::idxWithSyn && variant != Variant::v1WithSynonyms) {
    syn = std::string("aasyn") + '\0' + bigEndian(0);
  }
  // Both counts describe the uncompressed .idx, even when it is gzipped below, and wordcount
  // leaves out words that are only in .syn.
  std::string ifo = "StarDict's dict ifo file\nversion=2.4.2\nbookname=Gen\nwordcount=" + std::to_string(entries) +
                    "\nidxfilesize=" + std::to_string(idx.size()) + "\nsametypesequence=m\n";
  if (!syn.empty()) ifo += "synwordcount=" + std::to_string(std::count(syn.begin(), syn.end(), '\0')) + "\n";
  writeFile(dir / "gen.dict", data);
  if (dataZipped(true, variant)) dictzip(dir / "gen.dict");
  writeFile(dir / "gen.idx", idx);
  if (kind == StarIndex::idxGz) {
    // With -n gzip stores neither name nor timestamp, so equal .idx contents give equal compressed
    // bytes whenever they are written.
    ASSERT_EQ(testing::runTool({"gzip", "-9", "-n", (dir / "gen.idx").string()}).exitCode, 0);
  }
  if (!syn.empty()) writeFile(dir / "gen.syn", syn);
  writeFile(dir / "gen.ifo", ifo);
}

// The space after the word keeps a word from matching a longer one that begins with it.
bool isArticle(const std::string& text, const std::string& word, int version) {
  return text.find((version == 1 ? "v1 text of " : "VERSION2 text of ") + word + " ") != std::string::npos;
}
// Matches either version, since both article texts contain " text of " before the word.
bool isOwn(const std::string& text, const std::string& word) { return text.find(" text of " + word + " ") != std::string::npos; }

Layout layout(std::string name, std::string opened, std::vector<std::string> indexFiles,
              std::function<void(const fs::path&, Variant)> write) {
  // w005 is only in version 1, w230 only in version 2, and w100 is in both and is the word that
  // v1WithSynonyms gives a synonym.
  return Layout{std::move(name), std::move(opened), std::move(indexFiles), std::move(write), "w005", "w230", "w100",
                &isArticle, &isOwn};
}

TEST(PairingRule, EveryChangeOnEveryLayoutShowsOnlyEachWordsOwnArticle) {
  // Each lambda fixes the compression or index kind, so the table needs to pass only a folder and
  // a variant. The file lists name what is on disk after compression, hence gen.idx.gz.
  const Layout layouts[] = {
      layout("dictd .dict", "gen.index", {"gen.index"}, [](const fs::path& d, Variant v) { writeDictd(d, v, false); }),
      layout("dictd .dict.dz", "gen.index", {"gen.index"}, [](const fs::path& d, Variant v) { writeDictd(d, v, true); }),
      layout("StarDict .idx", "gen.ifo", {"gen.idx", "gen.ifo"},
             [](const fs::path& d, Variant v) { writeStarDict(d, v, StarIndex::idx); }),
      layout("StarDict .idx and .syn", "gen.ifo", {"gen.idx", "gen.syn", "gen.ifo"},
             [](const fs::path& d, Variant v) { writeStarDict(d, v, StarIndex::idxWithSyn); }),
      layout("StarDict .idx.gz", "gen.ifo", {"gen.idx.gz", "gen.ifo"},
             [](const fs::path& d, Variant v) { writeStarDict(d, v, StarIndex::idxGz); }),
  };
  for (const Layout& each : layouts) testing::pairing::runTable(each);
}

// Removing a registration forgets the record of its last accepted pairing, loaded or refused: a
// file added again is judged as a new one.
TEST(PairingRule, RemovingARegistrationForgetsItsRecord) {
  testing::TempDir root;
  fs::create_directories(root / "dict");
  writeDictd(root / "dict", Variant::v1, true);
  const fs::path opened = root / "dict" / "gen.index";
  const fs::path kept =
      library::OpeningCacheFolder(root / "storage" / "Openings").fileFor(opened, common::PairingRecord::kKind);
  // All three sessions use this one record and the same root, so what one session leaves in
  // storage is what the next one finds.
  const auto record = testing::recordFor(opened, 0);
  {
    testing::pairing::Session session(root.path(), record);
    ASSERT_EQ(session.h.manager->dictionaries().size(), 1u);
    ASSERT_TRUE(fs::exists(kept));
    session.h.manager->remove(session.h.manager->dictionaries().front().id());
    EXPECT_FALSE(fs::exists(kept));
  }
  {
    testing::pairing::Session session(root.path(), record);  // judged as new: a record again
    ASSERT_EQ(session.h.manager->dictionaries().size(), 1u);
    ASSERT_TRUE(fs::exists(kept));
  }
  testing::TempDir staging;
  writeDictd(staging.path(), Variant::v2, true);
  // Only the data is replaced; gen.index stays at version 1. Its highest end, 200 * 18 = 3600,
  // lies well inside the 9245 bytes of version 2 data, so a range check alone would not tell the
  // two apart.
  fs::copy_file(staging / "gen.dict.dz", root / "dict" / "gen.dict.dz", fs::copy_options::overwrite_existing);
  testing::pairing::Session session(root.path(), record);
  ASSERT_TRUE(session.h.manager->dictionaries().empty());
  // Refusing the pair leaves the earlier record in place, which gives the removal below something
  // to delete.
  ASSERT_TRUE(fs::exists(kept));
  // A refused dictionary is not in dictionaries(), so there is no id() to take from it and the
  // registration's own id is used.
  session.h.manager->removeRegistration(record.id);
  EXPECT_FALSE(fs::exists(kept));
}

}  // namespace pairing_rule
}  // namespace
}  // namespace tarnwick
