// Slob files written by pyglossary from Debian's WordNet dictd data (zlib and LZMA2 bins) answer
// look-ups like the data they came from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "codec/data_store.h"
#include "formats/slob/slob_dictionary.h"
#include "run_tool.h"
#include "temp_dir.h"
#include "text/fold.h"
#include "installed.h"

namespace tarnwick::slob {
namespace {

namespace fs = std::filesystem;
using tarnwick::testing::TempDir;

const fs::path kWordNetIndex = "/usr/share/dictd/wn.index";
const fs::path kPyglossary = "/usr/bin/pyglossary";

// Reads a base-64 number, most significant digit first: "BA" is 1 × 64 + 0 = 64. The digits must
// all come from the alphabet, because find's npos would otherwise enter the sum.
std::int64_t dictdNumber(const std::string& digits) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::int64_t value = 0;
  for (char c : digits) value = value * 64 + static_cast<std::int64_t>(kAlphabet.find(c));
  return value;
}

// One index line with its numbers decoded: where the article starts in the uncompressed data and
// how many bytes it takes.
struct IndexLine {
  std::string headword;
  std::int64_t offset;
  std::int64_t size;
};

// Every 400th headword of WordNet plus its database description lines.
std::vector<IndexLine> sampleIndex() {
  std::vector<IndexLine> lines;
  std::ifstream in(kWordNetIndex);
  std::string line;
  for (int n = 0; std::getline(in, line); ++n) {
    if (!line.starts_with("00-database") && n % 400 != 0) continue;
    const auto tab1 = line.find('\t');
    const auto tab2 = line.find('\t', tab1 + 1);
    lines.push_back({line.substr(0, tab1), dictdNumber(line.substr(tab1 + 1, tab2 - tab1 - 1)),
                     dictdNumber(line.substr(tab2 + 1))});
  }
  return lines;
}

// The parameter is the compression name, given to the converter and then expected back from the
// opened file.
class SlobRealDataTest : public ::testing::TestWithParam<std::string> {};

TEST_P(SlobRealDataTest, AnswersLikeTheDictdDataItCameFrom) {
  if (!fs::exists(kPyglossary) || !fs::exists(kWordNetIndex)) {
    TARNWICK_SKIP_OUTSIDE_CI("needs the packages python3-pyglossary, python3-icu and dict-wn");
  }
  TempDir dir;
  const std::vector<IndexLine> sample = sampleIndex();
  {
    // The inner block closes the stream, which flushes the index to disk before the converter
    // reads it.
    std::ofstream index(dir / "wn.index");
    for (const auto& e : sample) {
      // Re-encode the numbers so the sample points into the original data file.
      auto encode = [](std::int64_t v) {
        static const std::string kAlphabet =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        // The do-while writes one digit even for zero, giving "A"; 64 gives "BA", the reverse of
        // dictdNumber.
        do {
          out.insert(out.begin(), kAlphabet[static_cast<std::size_t>(v % 64)]);
          v /= 64;
        } while (v > 0);
        return out;
      };
      index << e.headword << '\t' << encode(e.offset) << '\t' << encode(e.size) << '\n';
    }
  }
  // The data file is copied whole, so the offsets in the shortened index still hold.
  fs::copy_file("/usr/share/dictd/wn.dict.dz", dir / "wn.dict.dz");
  const fs::path slobPath = dir / "wordnet.slob";
  const auto result = tarnwick::testing::runTool(
      {"/usr/bin/python3", kPyglossary.string(), "--ui=none", "--no-progress-bar", "--read-format=DictOrg",
       "--write-format=Aard2Slob", "-w", "compression=" + GetParam(), (dir / "wn.index").string(),
       slobPath.string()});
  ASSERT_EQ(result.exitCode, 0) << result.output;

  const auto slob = SlobDictionary::open(slobPath);
  EXPECT_EQ(slob->compression(), GetParam());
  // The expected text is read from the installed data through a separate reader, so it does not
  // depend on the converted file.
  const auto data = codec::DictDataStore::openDictBase("/usr/share/dictd/wn");
  ASSERT_TRUE(data.has_value());

  std::set<std::string> folded;
  int checked = 0;
  for (const auto& e : sample) {
    // A set, because headwords that fold to the same word count once in headwordCount.
    folded.insert(text::fold(e.headword));  // the database lines become entries too
    if (e.headword.starts_with("00-database")) continue;
    const auto entries = slob->lookupExact(e.headword);
    ASSERT_FALSE(entries.empty()) << e.headword;
    const auto article = data->bytes(e.offset, e.size);
    ASSERT_TRUE(article.has_value());
    const std::string source(article->begin(), article->end());
    // The article's second line (the first after the headword) appears in the entry's text.
    const auto lineStart = source.find('\n') + 1;
    // For "dog\n    n 1: an animal {pet}" this takes the second line, and the steps below reduce
    // it to "n 1: an animal". Without a final newline the count is still huge, so substr takes the
    // rest.
    std::string second = source.substr(lineStart, source.find('\n', lineStart) - lineStart);
    // Up to the first cross-reference, which the converter turns into a link.
    second = second.substr(0, second.find('{'));
    second = second.substr(second.find_first_not_of(' '));
    while (!second.empty() && second.back() == ' ') second.pop_back();
    // An empty string is found in any text, so the search below would prove nothing.
    ASSERT_FALSE(second.empty()) << e.headword;
    bool found = false;
    // Several headwords can fold to the same word, so one entry holding the line is enough, while
    // format and markup kind are checked on each.
    for (const auto& entry : entries) {
      EXPECT_EQ(entry.sourceFormat, dict::DictionaryFormat::slob);
      EXPECT_EQ(entry.markup.kind(), dict::EntryMarkup::Kind::html);
      if (entry.markup.plainText().find(second) != std::string::npos) found = true;
    }
    EXPECT_TRUE(found) << e.headword << ": " << second << "\n" << entries[0].markup.plainText();
    const auto completions = slob->prefixMatching(e.headword, 5);
    ASSERT_FALSE(completions.empty()) << e.headword;
    // The folded headword is a prefix of itself and has to come before its longer completions.
    EXPECT_EQ(completions.front(), text::fold(e.headword));
    ++checked;
  }
  // Keeps a nearly empty sample from passing: at one line in 400, more than 300 checks need an
  // index of over 120,000 lines.
  EXPECT_GT(checked, 300);
  EXPECT_EQ(slob->headwordCount(), folded.size());
  EXPECT_TRUE(slob->lookupExact("no such headword here").empty());
}

// Each name runs the whole conversion again, so both kinds of compressed bin are read from another
// program's output.
INSTANTIATE_TEST_SUITE_P(Compressions, SlobRealDataTest, ::testing::Values("zlib", "lzma2"));

}  // namespace
}  // namespace tarnwick::slob
