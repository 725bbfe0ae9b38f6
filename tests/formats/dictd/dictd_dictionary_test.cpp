/*
 * Tests the dictd reader end to end on dictionaries made of an index file, with tab-separated
 * headword, offset and length, and a data file that those numbers address. Most tests write such a
 * pair into a temporary directory, open it by the index path and compare look-ups, completions,
 * counts and titles. Others feed it bad ranges, absent, compressed or damaged files, and
 * dictionaries installed on the system. The last test covers language pairs, which are derived
 * from the file name alone.
 */
#include "formats/dictd/dictd_article.h"
#include "formats/dictd/dictd_dictionary.h"
#include "formats/dictd/dictd_languages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files.h"
#include "run_tool.h"
#include "temp_dir.h"
#include "installed.h"

namespace tarnwick::dictd {
namespace {

using testing::TempDir;

// Test-side writer: dictd base-64 digits, most significant first.
std::string b64(std::int64_t value) {
  // A digit's value is its position here: A is 0, K is 10 and the slash is 63.
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // The loop body runs at least once, so 0 is written as "A" rather than as nothing; 65 becomes
  // "BB" (1*64 + 1). The value must not be negative, or the remainder would index before the
  // alphabet.
  do {
    // Remainders arrive least significant first, so each new digit goes to the front.
    out.insert(out.begin(), kAlphabet[value % 64]);
    value /= 64;
  } while (value > 0);
  return out;
}

// Writes <dir>/<name>.dict with the articles back to back and returns the index text.
struct Article {
  std::string headword;
  // The whole article as stored, including its headword line where it has one; its byte length
  // goes into the index.
  std::string text;
};
std::string writeDictionary(const std::filesystem::path& dir, const std::string& name,
                            const std::vector<Article>& articles, const std::string& lineEnd = "\n") {
  std::string data;
  std::string index;
  for (const auto& a : articles) {
    // The offset is the data's size before this article is appended, so the index line must be
    // built first. Texts "about" and "url" give offset A, length F (0, 5) and then F, D (5, 3).
    index += a.headword + "\t" + b64(static_cast<std::int64_t>(data.size())) + "\t" +
             b64(static_cast<std::int64_t>(a.text.size())) + lineEnd;
    data += a.text;
  }
  testing::writeText(dir / (name + ".dict"), data);
  testing::writeText(dir / (name + ".index"), index);
  return index;
}

// Chosen to cover two info entries, two headwords that differ only in case, an accented one that
// folds to plain letters, and bytes that are not valid UTF-8. The short name is padded with spaces
// and a tab to show that the title is trimmed.
const std::vector<Article> kArticles = {
    {"00-database-short", "00-database-short\n\n   \t Tiny Test Dictionary \n"},
    {"00-database-url", "00-database-url\n     http://example.org\n"},
    {"Apple", "Apple\n  The fruit. See {pomme}.\n"},
    {"apple", "apple\n  \\ap\"p'l\\ second entry\n"},
    {"Äpfel", "Äpfel\n  plural\n"},
    {"bad", std::string("bad \xFF\xFE text\n")},
};

std::vector<std::string> headwordsOf(const std::vector<dict::DictionaryEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.headwords.at(0));
  return out;
}

// Throws std::bad_variant_access when the entry holds no HTML, which fails the test. The reference
// points into the entry, so a call on a temporary look-up result must be used within the same
// statement.
const std::string& htmlOf(const dict::DictionaryEntry& e) {
  return std::get<dict::EntryMarkup::Html>(e.markup.body()).html;
}

TEST(DictdDictionary, AnswersFromItsIndexWithLfOrCrLfLines) {
  // Only the index lines change their ending; the data keeps its line feeds, so both rounds must
  // give identical answers.
  for (const std::string lineEnd : {"\n", "\r\n"}) {
    TempDir dir;
    writeDictionary(dir.path(), "tiny", kArticles, lineEnd);
    const DictdDictionary d(dir / "tiny.index");
    EXPECT_EQ(d.name(), "Tiny Test Dictionary");
    EXPECT_EQ(d.title(), "Tiny Test Dictionary");
    EXPECT_EQ(d.format(), dict::DictionaryFormat::dictd);
    // Three different counts: folded searchable keys here, headwords including the info entries in
    // allHeadwords, and index lines in the static headwordCount below, which opens no dictionary.
    EXPECT_EQ(d.headwordCount(), 3);  // apple, apfel, bad
    EXPECT_EQ(d.allHeadwords().size(), 6u);

    const auto apples = d.lookupExact("APPLE");
    ASSERT_EQ(headwordsOf(apples), (std::vector<std::string>{"Apple", "apple"}));
    EXPECT_EQ(
        htmlOf(apples[0]),
        "<pre class=\"dictd_article\">Apple\n  The fruit. See <a href=\"bword:pomme\">pomme</a>.\n</pre>");
    EXPECT_EQ(htmlOf(apples[1]),
              "<pre class=\"dictd_article\">apple\n  <span class=\"dictd_phonetic\">ap\"p'l"
              "</span> second entry\n</pre>");
    EXPECT_EQ(apples[0].sourceTitle, "Tiny Test Dictionary");
    EXPECT_EQ(headwordsOf(d.lookupExact("apfel")), (std::vector<std::string>{"Äpfel"}));
    // The expected bytes are U+FFFD in UTF-8, which stands in for the invalid input.
    EXPECT_NE(htmlOf(d.lookupExact("bad").at(0)).find("bad \xEF\xBF\xBD"), std::string::npos);
    EXPECT_TRUE(d.lookupExact("00-database-url").empty());
    EXPECT_TRUE(d.lookupExact("missing").empty());

    // "Äpfel" is completed under its folded key, which sorts before "apple" because f precedes p.
    // The limit of 1 below therefore keeps "apfel".
    EXPECT_EQ(d.prefixMatching("A", 10), (std::vector<std::string>{"apfel", "apple"}));
    EXPECT_EQ(d.prefixMatching("a", 1), (std::vector<std::string>{"apfel"}));
    EXPECT_TRUE(d.prefixMatching("a", 0).empty());
    EXPECT_TRUE(d.prefixMatching("", 5).empty());
    EXPECT_TRUE(d.prefixMatching("00", 5).empty());
    EXPECT_EQ(DictdDictionary::headwordCount(dir / "tiny.index"), 6);
  }
}

TEST(DictdDictionary, BadRangesBecomeUnavailableEntries) {
  TempDir dir;
  testing::writeText(dir / "r.dict", "0123456789");
  // Bad ranges do not spoil the opening: each line keeps its headword and its look-up yields an
  // unavailable entry. Ten slashes encode 64^10 - 1, or 2^60 - 1, while "edge" is 0 + 10 and ends
  // exactly at the data's end, which is still allowed.
  testing::writeText(dir / "r.index",
                     "zero\tA\tA\n"          // length 0
                     "past\tF\tG\n"          // 5 + 6 > 10
                     "far\t//////////\tB\n"  // offset far beyond the data
                     "edge\tA\tK\n");        // exactly the whole data
  const DictdDictionary d(dir / "r.index");
  EXPECT_EQ(d.title(), "r");  // no short name: the file name
  for (const char* word : {"zero", "past", "far"}) {
    const auto found = d.lookupExact(word);
    ASSERT_EQ(found.size(), 1u) << word;
    EXPECT_EQ(found[0].markup, dict::EntryMarkup::unavailable("out-of-range article")) << word;
  }
  EXPECT_EQ(htmlOf(d.lookupExact("edge").at(0)), "<pre class=\"dictd_article\">0123456789</pre>");
}

TEST(DictdDictionary, OpeningErrors) {
  TempDir dir;
  // No index at all.
  try {
    DictdDictionary d(dir / "none.index");
    // Reached only when the constructor returns. An exception of another type is not caught here
    // and fails the test as well.
    FAIL();
  } catch (const DictdError& e) {
    EXPECT_EQ(e, DictdError::fileNotReadable(dir / "none.index"));
  }
  // No valid line.
  testing::writeText(dir / "empty.index", "word only\n\tA\tB\nx\tA=\tB\n");
  // The data file exists, so the index alone can be at fault. Its three lines lack tabs, lack a
  // headword, and contain "=", which is no base-64 digit.
  testing::writeText(dir / "empty.dict", "data");
  try {
    DictdDictionary d(dir / "empty.index");
    FAIL();
  } catch (const DictdError& e) {
    EXPECT_EQ(e, DictdError::emptyIndex(dir / "empty.index"));
  }
  // No data file.
  testing::writeText(dir / "nodata.index", "w\tA\tB\n");
  try {
    DictdDictionary d(dir / "nodata.index");
    FAIL();
  } catch (const DictdError& e) {
    // The path in this error is the common stem, without an extension.
    EXPECT_EQ(e, DictdError::missingDataFile(dir / "nodata"));
  }
  // A gzip index that does not decompress.
  testing::writeBytes(dir / "broken.index", {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 0xFF, 0xFF, 0xFF});
  // An index that exists but cannot be inflated is reported with the same error as an absent one,
  // under its own path.
  try {
    DictdDictionary d(dir / "broken.index");
    FAIL();
  } catch (const DictdError& e) {
    EXPECT_EQ(e, DictdError::fileNotReadable(dir / "broken.index"));
  }
  // Counting differs from opening: an absent index gives no value instead of an exception.
  EXPECT_EQ(DictdDictionary::headwordCount(dir / "none.index"), std::nullopt);
}

TEST(DictdDictionary, InfoEntriesOnlyOpenEmpty) {
  TempDir dir;
  writeDictionary(dir.path(), "info", {{"00-database-info", "about"}, {"00databaseurl", "url"}});
  // The index has valid lines, so this is not the emptyIndex error, though no word can be looked
  // up. Info entries are recognised both with dashes and without.
  const DictdDictionary d(dir / "info.index");
  EXPECT_EQ(d.headwordCount(), 0);
  EXPECT_TRUE(d.lookupExact("00-database-info").empty());
  EXPECT_TRUE(d.prefixMatching("0", 5).empty());
  EXPECT_EQ(d.allHeadwords(), (std::vector<std::string>{"00-database-info", "00databaseurl"}));
  EXPECT_EQ(d.name(), std::nullopt);  // a one-line short name would give none as well
}

TEST(DictdDictionary, CompressedIndexAndDataFiles) {
  if (!testing::haveTool("gzip") || !testing::haveTool("dictzip"))
    TARNWICK_SKIP_OUTSIDE_CI("gzip and dictzip are needed");
  struct Case {
    const char* what;
    // At most one of the two flags is set in a row; with neither, the index stays plain text.
    bool gzipIndexInPlace;  // <name>.index holds gzip data
    bool indexOnlyAsGz;     // only <name>.index.gz exists
    const char* dataTool;   // nullptr: plain .dict; "gzip" or "dictzip": .dict.dz
  };
  const Case cases[] = {
      {"gzip-compressed .index", true, false, nullptr},
      {".index.gz fallback", false, true, nullptr},
      {"dictzip data", false, false, "dictzip"},
      {"plain gzip data, decompressed whole", false, false, "gzip"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    writeDictionary(dir.path(), "z", kArticles);
    if (c.gzipIndexInPlace || c.indexOnlyAsGz) {
      // gzip -c writes to standard output and leaves its input in place, so the plain index has to
      // be removed by hand before the compressed one takes its place.
      ASSERT_EQ(testing::runTool({"gzip", "-c", (dir / "z.index").string()}, std::nullopt, "", dir / "z.gz")
                    .exitCode,
                0);
      std::filesystem::remove(dir / "z.index");
      std::filesystem::rename(dir / "z.gz", dir / (c.gzipIndexInPlace ? "z.index" : "z.index.gz"));
    }
    if (c.dataTool != nullptr) {
      if (std::string(c.dataTool) == "dictzip") {
        // dictzip replaces z.dict with z.dict.dz by itself, whereas the gzip branch must delete
        // the plain file. A leftover z.dict would leave the compressed data untested.
        ASSERT_EQ(testing::runTool({"dictzip", (dir / "z.dict").string()}).exitCode, 0);
      } else {
        ASSERT_EQ(
            testing::runTool({"gzip", "-c", (dir / "z.dict").string()}, std::nullopt, "", dir / "z.dict.dz")
                .exitCode,
            0);
        std::filesystem::remove(dir / "z.dict");
      }
    }
    // The path is z.index in every case, even where only z.index.gz exists, so the reader has to
    // find the fallback itself.
    const DictdDictionary d(dir / "z.index");
    EXPECT_EQ(d.title(), "Tiny Test Dictionary") << c.what;
    EXPECT_EQ(headwordsOf(d.lookupExact("apple")), (std::vector<std::string>{"Apple", "apple"})) << c.what;
    EXPECT_EQ(DictdDictionary::headwordCount(dir / "z.index"), 6) << c.what;
  }
}

// Damaged copies of a real index: every cut and scribble must give an error or a working
// dictionary, never a crash (run under the sanitizers).
TEST(DictdDictionary, DamagedRealIndexNeverCrashes) {
  const std::filesystem::path devil = "/usr/share/dictd/devil.index";
  if (!std::filesystem::exists(devil)) TARNWICK_SKIP_OUTSIDE_CI("dict-devil is not installed");
  const std::string original = testing::readText(devil);
  TempDir dir;
  // The data file stays whole, so whatever goes wrong comes from the index.
  std::filesystem::copy_file("/usr/share/dictd/devil.dict.dz", dir / "d.dict.dz");
  std::vector<std::string> damaged;
  for (std::size_t cut : {std::size_t{0}, std::size_t{7}, original.size() / 3, original.size() - 2}) {
    damaged.push_back(original.substr(0, cut));
  }
  std::string scribbled = original;
  // XOR with a non-zero mask changes every byte it touches, so over the file it can hit headwords,
  // digits, tabs and line ends.
  for (std::size_t i = 11; i < scribbled.size(); i += 97)
    scribbled[i] = static_cast<char>(scribbled[i] ^ 0x5A);
  damaged.push_back(scribbled);
  std::string huge = original;
  // Puts the highest digit first in each number, which is its most significant place: "BA" (64)
  // becomes "/A" (63*64 = 4032). Many ranges then point far outside the data.
  for (std::size_t tab = huge.find('\t'); tab != std::string::npos; tab = huge.find('\t', tab + 1)) {
    if (tab + 1 < huge.size() && huge[tab + 1] != '\t') huge[tab + 1] = '/';
  }
  damaged.push_back(huge);
  for (const auto& text : damaged) {
    testing::writeText(dir / "d.index", text);
    try {
      const DictdDictionary d(dir / "d.index");
      // Looking up every headword makes the reader resolve each searchable article's range, which
      // opening alone need not do.
      for (const auto& w : d.allHeadwords()) (void)d.lookupExact(w);
    } catch (const DictdError& e) {
      // The one refusal accepted is an index without a usable line; any other kind fails the test,
      // and so does any other exception type.
      EXPECT_EQ(e.kind(), DictdError::Kind::emptyIndex);
    }
  }
}

// Real dictionaries from Debian's dict-* packages.
TEST(DictdDictionary, RealDictionaries) {
  struct Case {
    const char* index;
    // Null where the title is not checked.
    const char* title;
    const char* word;
    // An empty string is found in any text, so such a row only requires that the word has an
    // entry.
    const char* articleHas;
    std::optional<dict::LanguagePair> pair;
  };
  const Case cases[] = {
      {"gcide.index", "The Collaborative International Dictionary of English v.0.48", "apple", "Apple", {}},
      {"wn.index", "WordNet (r) 3.0 (2006)", "house", "dwelling", {}},
      {"freedict-deu-eng.index", "German - English Ding/FreeDict dictionary ver. 1.9-fd1", "Haus", "house",
       dict::LanguagePair{"deu", "eng"}},
      {"freedict-eng-deu.index", nullptr, "house", "Haus", dict::LanguagePair{"eng", "deu"}},
      {"freedict-eng-hin.index", nullptr, "house", "", dict::LanguagePair{"eng", "hin"}},
      {"jargon.index", "The Jargon File (version 4.4.7, 29 Dec 2003)", "hacker", "hack", {}},
      {"devil.index", "The Devil's Dictionary (1881-1906)", "ABSURDITY", "opinion", {}},
  };
  for (const auto& c : cases) {
    const std::filesystem::path path = std::filesystem::path("/usr/share/dictd") / c.index;
    if (!std::filesystem::exists(path)) {
      std::cout << "skipped: " << path << " is not installed\n";
      // Moves on to the next dictionary instead of skipping the test, so any installed subset is
      // still checked.
      continue;
    }
    const DictdDictionary d(path);
    if (c.title != nullptr) {
      EXPECT_EQ(d.title(), c.title);
    }
    const auto found = d.lookupExact(c.word);
    ASSERT_FALSE(found.empty()) << c.index << " " << c.word;
    // A word may have several entries, and the expected text may stand in any of them, so their
    // HTML is joined before searching.
    std::string all;
    for (const auto& e : found) {
      all += htmlOf(e);
      EXPECT_TRUE(DictdArticle::paragraphs(htmlOf(e))) << c.index << " " << c.word;  // shown as text
    }
    EXPECT_NE(all.find(c.articleHas), std::string::npos) << c.index << "\n" << all;
    EXPECT_GT(d.headwordCount(), 0);
    EXPECT_EQ(d.languagePair(), c.pair) << c.index;
  }
}

// Only FreeDict's naming, "[freedict-]xxx-yyy.index" with two known language codes, states a
// pair; everything else (arbitrary dashes, unknown or two-letter codes, more pieces) gives none.
TEST(DictdDictionary, LanguagePairOnlyFromFreeDictNames) {
  struct Case {
    const char* file;
    std::optional<dict::LanguagePair> pair;
  };
  // The whole name has to fit the pattern, ignoring case and allowing a .gz or .dz ending, so an
  // extra piece before or after it gives no pair. Bibliographic codes come out as their
  // terminology forms: "fre-dut" gives fra and nld.
  const Case cases[] = {
      {"freedict-eng-deu.index", dict::LanguagePair{"eng", "deu"}},
      {"eng-deu.index", dict::LanguagePair{"eng", "deu"}},
      {"FreeDict-ENG-Fra.INDEX", dict::LanguagePair{"eng", "fra"}},
      {"freedict-deu-eng.index.gz", dict::LanguagePair{"deu", "eng"}},
      {"spa-por.index.dz", dict::LanguagePair{"spa", "por"}},
      {"freedict-ger-eng.index", dict::LanguagePair{"deu", "eng"}},  // bibliographic code
      {"fre-dut.index", dict::LanguagePair{"fra", "nld"}},
      {"eng-eng.index", dict::LanguagePair{"eng", "eng"}},
      {"wn.index", std::nullopt},
      {"gcide.index", std::nullopt},
      {"my-dict.index", std::nullopt},
      {"abc-xyz.index", std::nullopt},          // not language codes
      {"en-de.index", std::nullopt},            // two-letter codes are not FreeDict's naming
      {"freedict-eng-deu-2.index", std::nullopt},
      {"old-freedict-eng-deu.index", std::nullopt},
      {"freedict-eng.index", std::nullopt},
      {"eng_deu.index", std::nullopt},
      {"freedict-eng-deu.dict", std::nullopt},  // not an index file
      {"freedict-eng-deu", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(freeDictLanguagePair(c.file), c.pair) << c.file;
  }

  // Through a dictionary opened from such a name.
  TempDir dir;
  // Both dictionaries hold the same articles, so a difference in their pairs can come only from
  // the file name.
  writeDictionary(dir.path(), "freedict-fra-eng", kArticles);
  writeDictionary(dir.path(), "tiny", kArticles);
  EXPECT_EQ(DictdDictionary(dir.path() / "freedict-fra-eng.index").languagePair(),
            (dict::LanguagePair{"fra", "eng"}));
  EXPECT_EQ(DictdDictionary(dir.path() / "tiny.index").languagePair(), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::dictd
