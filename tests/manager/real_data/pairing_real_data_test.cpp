// The pairing rule's table (pairing_table.h) on Debian's gcide, whose data holds an unindexed
// article after its last indexed one: its versions are made from the installed files.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "dictd_sample.h"
#include "formats/dictd/dictd_dictionary.h"
#include "installed.h"
#include "pairing_table.h"
#include "run_tool.h"

namespace tarnwick {
namespace {
namespace pairing_real {

namespace fs = std::filesystem;
using Variant = testing::pairing::Variant;

const fs::path kIndex = "/usr/share/dictd/gcide.index";
const fs::path kData = "/usr/share/dictd/gcide.dict.dz";
// Must not already be a headword in gcide: the table expects version 1 to have no entry for it.
constexpr const char* kAdded = "tarnwickaddedword";
constexpr const char* kSynonym = "tarnwicksynonym";

std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void writeBytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Reads a base-64 number, most significant digit first, a digit's value being its place in
// kDigits: "BA" gives 1 * 64 + 0 = 64. Empty text gives 0. Every character has to be in kDigits,
// as nothing here checks it.
std::uint64_t decode(std::string_view text) {
  std::uint64_t n = 0;
  for (const char c : text) n = n * 64 + kDigits.find(c);
  return n;
}
std::string encode(std::uint64_t n) { return testing::base64Number(n); }

struct Line {
  std::string word;
  std::uint64_t offset;
  std::uint64_t size;
};

// Splits the index into its lines of word, offset and size, kept in the file's order. Each line
// needs both tabs; the size is whatever follows the second.
std::vector<Line> parse(const std::string& index) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < index.size()) {
    std::size_t end = index.find('\n', start);
    // The last line may come without a newline.
    if (end == std::string::npos) end = index.size();
    const std::string_view line(index.data() + start, end - start);
    const std::size_t a = line.find('\t');
    const std::size_t b = line.find('\t', a + 1);
    lines.push_back({std::string(line.substr(0, a)), decode(line.substr(a + 1, b - a - 1)), decode(line.substr(b + 1))});
    start = end + 1;
  }
  return lines;
}

// The inverse of `parse`. Lines are written in the order given, without sorting.
std::string unparse(const std::vector<Line>& lines) {
  std::string out;
  for (const Line& line : lines) out += line.word + "\t" + encode(line.offset) + "\t" + encode(line.size) + "\n";
  return out;
}

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A headword at or after line `from` that no other line shares (in any letter case), of letters only.
std::string uniqueWord(const std::vector<Line>& lines, const std::unordered_map<std::string, int>& counts, std::size_t from) {
  for (std::size_t i = from; i < lines.size(); ++i) {
    const std::string& word = lines[i].word;
    bool letters = !word.empty();
    for (const char c : word) letters = letters && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
    // `counts` is keyed by lowered words and must cover every line, since `at` throws on a missing
    // key. An empty result means no word qualified.
    if (letters && counts.at(lowered(word)) == 1) return word;
  }
  return {};
}

// Debian's gcide and its variants: version 2 has an article put before all others (every offset
// moves), kAdded at it, and `onlyV1` no longer indexed.
struct Gcide {
  std::string index;
  std::string data;  // uncompressed
  std::vector<Line> lines;
  std::string onlyV1, both;

  // Works on copies of `lines` and `data`, so one Gcide serves every variant. `onlyV1` and `both`
  // must be chosen first.
  void write(const fs::path& dir, Variant variant) const {
    std::vector<Line> out = lines;
    std::string text = data;
    bool zipped = true;
    std::uint64_t end = 0;
    // The end of the last addressed article, taken as a maximum because index lines need not
    // follow the order of the data. What lies beyond it is the unindexed tail.
    for (const Line& line : lines) end = std::max(end, line.offset + line.size);
    switch (variant) {
      case Variant::v1:
        // Without an overwrite option the copy fails on an existing file, so `dir` has to be
        // empty.
        fs::copy_file(kIndex, dir / "gcide.index");
        fs::copy_file(kData, dir / "gcide.dict.dz");
        return;
      case Variant::v2:
      case Variant::v2WithoutTail: {
        const std::string added = std::string(kAdded) + "\n   tarnwick's added article, version 2\n";
        std::erase_if(out, [&](const Line& line) { return line.word == onlyV1; });
        // Shifts the old lines before the new one is pushed, which must stay at 0. The added
        // article is 57 bytes, so one at offset 100 moves to 157.
        for (Line& line : out) line.offset += added.size();
        out.push_back({kAdded, 0, added.size()});
        text = added + (variant == Variant::v2 ? data : data.substr(0, end));
        break;
      }
      case Variant::v1Recompressed: zipped = false; break;
      // Replaces the data's last byte with ten others. With a tail present, the change falls after
      // `end` and every indexed article keeps its bytes and offset.
      case Variant::v1TailEdited: text = data.substr(0, data.size() - 1) + " [rev. 2]\n"; break;
      case Variant::v1Reordered: {
        // The addressed articles' two halves swapped, at an article's start: the same length.
        std::uint64_t middle = 0;
        // Picks the last article start below half of `end`. With `end` 100 and starts 0, 30, 45
        // and 60, `middle` is 45: the article at 60 moves to 15 and the one at 0 to 55, while the
        // tail stays put.
        for (const Line& line : lines) {
          if (line.offset > middle && line.offset < end / 2) middle = line.offset;
        }
        text = data.substr(middle, end - middle) + data.substr(0, middle) + data.substr(end);
        break;
      }
      case Variant::v1WithSynonyms: {
        // Iterates `lines` while pushing to `out`, so growing the vector can't invalidate the
        // loop. `both` is unique, so one synonym is added.
        for (const Line& line : lines) {
          if (line.word == both) out.push_back({kSynonym, line.offset, line.size});
        }
        break;
      }
    }
    writeBytes(dir / "gcide.index", unparse(out));
    writeBytes(dir / "gcide.dict", text);
    if (zipped) {
      // dictzip replaces gcide.dict with gcide.dict.dz, which leaves a single data file in `dir`.
      ASSERT_EQ(testing::runTool({"dictzip", (dir / "gcide.dict").string()}).exitCode, 0);
    }
  }
};

TEST(PairingRealData, EveryChangeOnDebiansGcideShowsOnlyEachWordsOwnArticle) {
  if (!fs::exists(kIndex) || !fs::exists(kData)) TARNWICK_SKIP_OUTSIDE_CI("dict-gcide is not installed");
  const auto gcide = std::make_shared<Gcide>();
  gcide->index = readBytes(kIndex);
  // A dictzip file is also valid gzip, so plain gzip can unpack the whole of it.
  const auto zipped = testing::runTool({"sh", "-c", "gzip -dc " + kData.string()});
  ASSERT_EQ(zipped.exitCode, 0);
  gcide->data = zipped.output;
  gcide->lines = parse(gcide->index);
  std::unordered_map<std::string, int> counts;
  for (const Line& line : gcide->lines) ++counts[lowered(line.word)];
  // The searches start a quarter and halfway through the index, to land on two different words.
  gcide->onlyV1 = uniqueWord(gcide->lines, counts, gcide->lines.size() / 4);
  gcide->both = uniqueWord(gcide->lines, counts, gcide->lines.size() / 2);
  ASSERT_FALSE(gcide->onlyV1.empty());
  ASSERT_FALSE(gcide->both.empty());

  // Each word's article as the reader shows it from Debian's own files.
  std::map<std::string, std::string> articles;
  {
    const auto reader = dictd::DictdDictionary::open(kIndex);
    for (const std::string& word : {gcide->onlyV1, gcide->both}) {
      const auto entries = reader->lookupExact(word);
      ASSERT_EQ(entries.size(), 1u) << word;
      articles[word] = entries.front().markup.plainText();
    }
  }
  // Holds its own copy of `articles`. The added word is recognised by a phrase from its article,
  // the others by exact equality with the reader's text; an unknown word is never a match.
  const auto isOwn = [articles](const std::string& text, const std::string& word) {
    if (word == kAdded) return text.find("tarnwick's added article") != std::string::npos;
    const auto found = articles.find(word);
    return found != articles.end() && text == found->second;
  };
  // `isArticle` ignores the version, because the article of `both` reads the same in 1 and 2. The
  // versions are told apart by which of `onlyV1` and kAdded has an entry.
  testing::pairing::Layout layout{
      "gcide",
      "gcide.index",
      {"gcide.index"},
      [gcide](const fs::path& dir, Variant variant) { gcide->write(dir, variant); },
      gcide->onlyV1,
      kAdded,
      gcide->both,
      [isOwn](const std::string& text, const std::string& word, int) { return isOwn(text, word); },
      isOwn};
  testing::pairing::runTable(layout);
}

}  // namespace pairing_real
}  // namespace
}  // namespace tarnwick
