/*
 * Checks opening and querying StarDict dictionaries, both on small file sets written on the spot
 * and on dictionaries and tools installed on the machine. A test lays out its files in a temporary
 * directory, opens them by the .ifo path, and compares titles, headwords and decoded articles with
 * what went in. Damage tests then rewrite or remove one file of the set and open it again, so the
 * order of writing and opening matters. Expected failures are compared as whole error values, path
 * included where there is one. Tests that need installed packages or programs skip themselves, or
 * just the part concerned, when these are absent.
 */
#include "formats/stardict/stardict_dictionary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "files.h"
#include "run_tool.h"
#include "temp_dir.h"
#include "installed.h"

namespace tarnwick::stardict {
namespace {

using testing::TempDir;

// Test-side writer of the published StarDict layout: <name>.ifo, <name>.idx (word, 0,
// big-endian 32-bit offset and size) and <name>.dict.
struct Block {
  std::string word;
  std::string data;
};

// Takes the top byte first, shifting by 24, 16, 8 and 0, so the result does not depend on the
// machine's byte order: 258 becomes the bytes 0, 0, 1, 2.
void appendBE32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// Returns the index bytes as well as writing them, so that a test can cut or extend them and write
// them back. The given .ifo lines follow the signature and version directly, so each needs its own
// newline; an empty string leaves a valid header with defaults.
std::string writeStarDict(const std::filesystem::path& dir, const std::string& name,
                          const std::string& ifoLines, const std::vector<Block>& blocks) {
  std::string idx;
  std::string dict;
  for (const auto& b : blocks) {
    idx += b.word;
    idx.push_back('\0');
    // The offset is the data's length before this block is appended, so the order of these steps
    // matters. For the blocks "first" and "second" the entries get offset 0 with size 5, then
    // offset 5 with size 6.
    appendBE32(idx, static_cast<std::uint32_t>(dict.size()));
    appendBE32(idx, static_cast<std::uint32_t>(b.data.size()));
    dict += b.data;
  }
  testing::writeText(dir / (name + ".ifo"), "StarDict's dict ifo file\nversion=2.4.2\n" + ifoLines);
  testing::writeText(dir / (name + ".idx"), idx);
  testing::writeText(dir / (name + ".dict"), dict);
  return idx;
}

// Takes the first headword of each entry and keeps the entries' order; an entry without headwords
// makes at() throw, which fails the test.
std::vector<std::string> headwordsOf(const std::vector<dict::DictionaryEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.headwords.at(0));
  return out;
}

// Turns a failed opening into a value that can be compared with EXPECT_EQ. Other exception types
// are not caught and fail the calling test.
StarDictError openError(const std::filesystem::path& ifo) {
  try {
    StarDictDictionary d(ifo);
  } catch (const StarDictError& e) {
    return e;
  }
  ADD_FAILURE() << "opened: " << ifo;
  // Needed only to return something after an unexpected success. The failure is already recorded
  // above, so a caller that expects corruptIndex still fails.
  return StarDictError::corruptIndex();
}

TEST(StarDictDictionary, LooksUpFoldedHeadwordsInIndexOrder) {
  TempDir dir;
  writeStarDict(dir.path(), "fruit", "bookname=Fruit (En-Ru)\nsametypesequence=h\n",
                {{"apt", "<i>apt</i>"},
                 {"Apple", "<b>Apple</b>"},
                 {"ant", "a"},
                 {"apple", "<b>apple</b>"},
                 {"apply", "p"},
                 {"", "empty word"},
                 {"zero", ""},
                 {"past", "x"}});
  // Eight blocks were written. The count below is 7 while allHeadwords gives 8, one for each
  // block, so the two figures are not interchangeable.
  const StarDictDictionary d(dir / "fruit.ifo");
  EXPECT_EQ(d.title(), "Fruit (En-Ru)");
  EXPECT_EQ(d.languagePair(), (dict::LanguagePair{"En", "Ru"}));
  EXPECT_EQ(d.headwordCount(), 7u);
  EXPECT_EQ(d.allHeadwords().size(), 8u);

  // The query's case matches neither spelling, yet both entries answer, in the order they have in
  // the index and each with its own article.
  const auto apples = d.lookupExact("APPLE");
  EXPECT_EQ(headwordsOf(apples), (std::vector<std::string>{"Apple", "apple"}));
  EXPECT_EQ(apples.at(0).markup, dict::EntryMarkup::html("<b>Apple</b>"));
  EXPECT_EQ(apples.at(0).sourceFormat, dict::DictionaryFormat::stardict);
  EXPECT_EQ(apples.at(0).sourceTitle, "Fruit (En-Ru)");
  EXPECT_FALSE(apples.at(0).sourceID.has_value());
  EXPECT_TRUE(d.lookupExact("").empty());  // a word that folds to "" finds nothing, not the empty headword
  // The article of "zero" starts at offset 46 of 47 data bytes, so its offset is valid and its
  // size of 0 alone makes it unavailable. The block "past" after it is what keeps that offset
  // inside the data.
  EXPECT_EQ(d.lookupExact("zero").at(0).markup, dict::EntryMarkup::unavailable("out-of-range article"));

  // In the file "apt" comes first, yet it is the one left out: matches are taken in sorted order,
  // and "Apple" and "apple" use up one place of the limit, not two.
  EXPECT_EQ(d.prefixMatching("ap", 2), (std::vector<std::string>{"apple", "apply"}));
  EXPECT_TRUE(d.prefixMatching("ap", 0).empty());
  EXPECT_TRUE(d.prefixMatching("", 5).empty());
}

TEST(StarDictDictionary, BlocksByTypeSequence) {
  struct Case {
    std::optional<std::string> sequence;
    std::string block;
    dict::EntryMarkup markup;
  };
  // With a sequence the block holds just the fields; without one (nullopt) its first byte is the
  // type, so "mcat" gives "cat". An unknown type such as 0xE9 falls back to raw text. For "tm" the
  // two fields stay joined by their zero byte and only the final zero goes. Blocks with embedded
  // zeros are built with an explicit length, as a plain literal would end at the first zero. An
  // invalid UTF-8 byte becomes U+FFFD.
  const Case cases[] = {
      {"h", "<p>x</p>", dict::EntryMarkup::html("<p>x</p>")},
      {"g", "<p>x</p>\n<b>y</b>", dict::EntryMarkup::html("x<br>\n<b>y</b>")},  // Pango markup converted
      {"m", std::string("text\0", 5), dict::EntryMarkup::rawText("text")},
      {"tm", std::string("t\0m\0", 4), dict::EntryMarkup::rawText(std::string("t\0m", 3))},
      {std::nullopt, "mcat", dict::EntryMarkup::rawText("cat")},
      {std::nullopt, "h<b>b</b>", dict::EntryMarkup::html("<b>b</b>")},
      {std::nullopt, "", dict::EntryMarkup::unavailable("empty article")},
      {std::nullopt, "\xE9x", dict::EntryMarkup::rawText("x")},
      {"", "", dict::EntryMarkup::unavailable("empty article")},
      {"m", "bad \xFF", dict::EntryMarkup::rawText("bad \xEF\xBF\xBD")},
  };
  for (const auto& c : cases) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.block.data());
    EXPECT_EQ(StarDictDictionary::decodeBlock(c.sequence, codec::ByteView(bytes, c.block.size())), c.markup)
        << c.sequence.value_or("(none)") << " " << c.block;
  }
  // XDXF fields go through the XDXF converter, which wraps them in its division.
  const std::string xdxf = "<k>cat</k> a <kref>pet</kref>";
  const auto markup = StarDictDictionary::decodeBlock(
      "x", codec::ByteView(reinterpret_cast<const std::uint8_t*>(xdxf.data()), xdxf.size()));
  // Must stop the test on any other kind, since the std::get below throws when the body holds a
  // different alternative.
  ASSERT_EQ(markup.kind(), dict::EntryMarkup::Kind::html);
  const std::string& html = std::get<dict::EntryMarkup::Html>(markup.body()).html;
  EXPECT_TRUE(html.starts_with("<div class=\"sdct_x\">")) << html;
  EXPECT_NE(html.find("bword:pet"), std::string::npos) << html;
}

TEST(StarDictDictionary, LanguagePairsAndTitles) {
  struct Case {
    std::string_view bookname;
    std::optional<dict::LanguagePair> pair;
  };
  // A pair is two codes of two or three letters, joined by a hyphen inside closed parentheses, and
  // the first one found wins. "(e-ru)" is too short, "(engl-de)" too long and "(ab-cd" is never
  // closed, so that name has no pair. Extra parentheses around a pair do no harm.
  const Case cases[] = {
      {"Universal (En-Ru)", dict::LanguagePair{"En", "Ru"}},
      {"X (eng-deu) and (fr-it)", dict::LanguagePair{"eng", "deu"}},
      {"English-Russian", std::nullopt},
      {"(e-ru) (engl-de) (ab-cd", std::nullopt},
      {"((fr-de))", dict::LanguagePair{"fr", "de"}},
  };
  for (const auto& c : cases) EXPECT_EQ(StarDictDictionary::languagePairIn(c.bookname), c.pair) << c.bookname;

  TempDir dir;
  // An empty bookname makes the title fall back to the .ifo file's name without its extension. No
  // type sequence is given either, so the "m" of "mtext" is the type byte and not part of the
  // article.
  writeStarDict(dir.path(), "untitled", "bookname=\n", {{"w", "mtext"}});
  const StarDictDictionary d(dir / "untitled.ifo");
  EXPECT_EQ(d.title(), "untitled");
  EXPECT_EQ(d.languagePair(), std::nullopt);
  EXPECT_EQ(d.lookupExact("w").at(0).markup, dict::EntryMarkup::rawText("text"));
}

TEST(StarDictDictionary, DamagedIndexKeepsCompleteEntries) {
  TempDir dir;
  const std::string idx =
      writeStarDict(dir.path(), "cut", "sametypesequence=m\n", {{"one", "1"}, {"two", "2"}});
  struct Case {
    std::string index;
    std::vector<std::string> words;
  };
  // Each entry here takes 12 bytes: three letters, a zero and two 4-byte numbers. Cutting 3 of the
  // 24 bytes leaves "two" with 5 of its 8 number bytes, so it is dropped and "one" stays. In the
  // last case "x" has its terminator but only 2 number bytes.
  const Case cases[] = {
      {idx.substr(0, idx.size() - 3), {"one"}},  // the last entry cut in its numbers
      {idx + "three", {"one", "two"}},           // a final word without its 0
      {idx + std::string("x\0\0\0", 4), {"one", "two"}},
  };
  for (const auto& c : cases) {
    testing::writeText(dir / "cut.idx", c.index);
    EXPECT_EQ(StarDictDictionary(dir / "cut.ifo").allHeadwords(), c.words);
  }
  // With no complete entry at all there is nothing to keep, so opening fails instead of giving an
  // empty dictionary.
  testing::writeText(dir / "cut.idx", "");
  EXPECT_EQ(openError(dir / "cut.ifo"), StarDictError::corruptIndex());
  testing::writeText(dir / "cut.idx", "no terminator");
  EXPECT_EQ(openError(dir / "cut.ifo"), StarDictError::corruptIndex());
}

TEST(StarDictDictionary, OpeningErrorsInOrder) {
  TempDir dir;
  EXPECT_EQ(openError(dir / "none.ifo"), StarDictError::fileNotReadable(dir / "none.ifo"));
  testing::writeText(dir / "bad.ifo", "version=2.4.2\n");
  EXPECT_EQ(openError(dir / "bad.ifo"), StarDictError::notAnIfoFile(dir / "bad.ifo"));
  // The signature is right here, but the lone 0xE9 byte is not valid UTF-8, so the file counts as
  // unreadable and not as a wrong kind of file.
  testing::writeText(dir / "latin1.ifo", "StarDict's dict ifo file\nbookname=caf\xE9\n");
  EXPECT_EQ(openError(dir / "latin1.ifo"), StarDictError::fileNotReadable(dir / "latin1.ifo"));
  // Since the index is missing too, this shows that the offset width is checked before the index
  // is looked for.
  testing::writeText(dir / "wide.ifo", "StarDict's dict ifo file\nidxoffsetbits=64\n");  // no index either
  EXPECT_EQ(openError(dir / "wide.ifo"), StarDictError::unsupported64BitOffsets());
  testing::writeText(dir / "noidx.ifo", "StarDict's dict ifo file\n");
  // The errors for a missing index or data file carry the path without an extension, as more than
  // one file name could have served; a file that exists but cannot be unpacked is named in full,
  // as in the last case.
  EXPECT_EQ(openError(dir / "noidx.ifo"), StarDictError::missingIndexFile(dir / "noidx"));
  writeStarDict(dir.path(), "nodict", "", {{"w", "mx"}});
  std::filesystem::remove(dir / "nodict.dict");
  EXPECT_EQ(openError(dir / "nodict.ifo"), StarDictError::missingDictFile(dir / "nodict"));
  writeStarDict(dir.path(), "badgz", "", {{"w", "mx"}});
  // The plain index has to go, because it would be preferred and the broken compressed one would
  // not be read.
  std::filesystem::remove(dir / "badgz.idx");
  testing::writeBytes(dir / "badgz.idx.gz", {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 0xFF, 0xFF});
  EXPECT_EQ(openError(dir / "badgz.ifo"), StarDictError::fileNotReadable(dir / "badgz.idx.gz"));
}

TEST(StarDictDictionary, CompressedIndexAndData) {
  if (!testing::haveTool("gzip") || !testing::haveTool("dictzip"))
    TARNWICK_SKIP_OUTSIDE_CI("gzip and dictzip are needed");
  TempDir dir;
  writeStarDict(dir.path(), "z", "sametypesequence=m\n", {{"alpha", "first"}, {"beta", "second"}});
  // Compresses the two-word index before z.idx is overwritten below. The two index files then
  // differ, and the headwords tell which one was read.
  ASSERT_EQ(
      testing::runTool({"gzip", "-c", (dir / "z.idx").string()}, std::nullopt, "", dir / "z.idx.gz").exitCode,
      0);
  // Both present: the plain index wins (its only word is "plain").
  const std::string plainIdx = std::string("plain\0", 6) + std::string("\0\0\0\0\0\0\0\5", 8);
  testing::writeText(dir / "z.idx", plainIdx);
  EXPECT_EQ(StarDictDictionary(dir / "z.ifo").allHeadwords(), (std::vector<std::string>{"plain"}));
  std::filesystem::remove(dir / "z.idx");
  // dictzip replaces z.dict with z.dict.dz, so from here on both the index and the articles can
  // come only from compressed files.
  ASSERT_EQ(testing::runTool({"dictzip", (dir / "z.dict").string()}).exitCode, 0);
  const StarDictDictionary d(dir / "z.ifo");
  EXPECT_EQ(d.allHeadwords(), (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_EQ(d.lookupExact("Beta").at(0).markup, dict::EntryMarkup::rawText("second"));
}

// Damaged copies of a real index: cuts and scribbles give an error or a working dictionary,
// never a crash or a read outside the data (run under the sanitizers).
TEST(StarDictDictionary, DamagedRealIndexNeverCrashes) {
  const std::filesystem::path base = "/usr/share/stardict/dic/czech-cizi";
  if (!std::filesystem::exists(base.string() + ".idx")) TARNWICK_SKIP_OUTSIDE_CI("stardict-czech is not installed");
  const std::string original = testing::readText(base.string() + ".idx");
  TempDir dir;
  std::filesystem::copy_file(base.string() + ".ifo", dir / "c.ifo");
  std::filesystem::copy_file(base.string() + ".dict.dz", dir / "c.dict.dz");
  // The cuts leave a fragment of 5 bytes, roughly half the index, and all but the last byte, which
  // spoils just the final entry.
  std::vector<std::string> damaged = {original.substr(0, 5), original.substr(0, original.size() / 2 + 3),
                                      original.substr(0, original.size() - 1)};
  std::string scribbled = original;
  // The fixed step does not follow the entries' varying lengths, so the bytes land in words,
  // terminators and numbers alike. In the top byte of an offset or size, 0xFF gives a value above
  // four thousand million, far outside the data.
  for (std::size_t i = 5; i < scribbled.size(); i += 61) scribbled[i] = static_cast<char>(0xFF);
  damaged.push_back(scribbled);
  std::string zeros = original;
  // A zero inside a word ends it early, so the rest of the word is read as numbers and the entries
  // after it are read out of step.
  for (std::size_t i = 100; i < zeros.size(); i += 37) zeros[i] = '\0';
  damaged.push_back(zeros);
  for (const auto& index : damaged) {
    testing::writeText(dir / "c.idx", index);
    // Both outcomes pass: a dictionary that survives look-ups of every 97th word, or an error of
    // this one kind. Another kind fails the check, and another exception type fails the test.
    try {
      const StarDictDictionary d(dir / "c.ifo");
      const auto words = d.allHeadwords();
      for (std::size_t i = 0; i < words.size(); i += 97) (void)d.lookupExact(words[i]);
      (void)d.prefixMatching("a", 50);
    } catch (const StarDictError& e) {
      EXPECT_EQ(e.kind(), StarDictError::Kind::corruptIndex);
    }
  }
}

// Real StarDict dictionaries from Debian's packages.
TEST(StarDictDictionary, RealDictionaries) {
  const std::filesystem::path littre = "/usr/share/stardict/dic/XMLittre.ifo";
  // A missing package prints a note instead of skipping the whole test, so the other dictionary is
  // still checked.
  if (std::filesystem::exists(littre)) {
    const StarDictDictionary d(littre);
    EXPECT_EQ(d.title(), "XMLittre");
    EXPECT_EQ(d.allHeadwords().size(), 122910u);
    const auto maison = d.lookupExact("maison");  // stored as MAISON
    ASSERT_FALSE(maison.empty());
    ASSERT_EQ(maison[0].markup.kind(), dict::EntryMarkup::Kind::html);
    const std::string& html = std::get<dict::EntryMarkup::Html>(maison[0].markup.body()).html;
    EXPECT_NE(html.find("Bâtiment servant de logis"), std::string::npos) << html.substr(0, 400);
    // Its Pango markup as our HTML: line breaks, the quotations' and authors' colours.
    EXPECT_TRUE(html.starts_with("<i><small>(mê-zon) s. f.</small></i><br>\n<br>\n<b>1°</b>")) << html.substr(0, 400);
    EXPECT_NE(html.find("<span style=\"color:#0000cd\">Mais chercher ton asile en la maison du mort !</span>, "
                        "<span style=\"color:#b22222\">CORN.</span>"),
              std::string::npos)
        << html.substr(0, 600);
    // Pango's colour attribute must not be left over once the colours have become CSS styles.
    EXPECT_EQ(html.find("foreground"), std::string::npos);
    EXPECT_EQ(d.prefixMatching("maiso", 3).at(0), "maison");
  } else {
    std::cout << "skipped: stardict-xmlittre is not installed\n";
  }
  const std::filesystem::path czech = "/usr/share/stardict/dic/czech-cizi.ifo";
  if (std::filesystem::exists(czech)) {
    const StarDictDictionary d(czech);
    EXPECT_EQ(d.title(), "Slovník cizích slov");
    const auto found = d.lookupExact("ABSURDITA");
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].markup.kind(), dict::EntryMarkup::Kind::html);
  } else {
    std::cout << "skipped: stardict-czech is not installed\n";
  }
}

// Test-side reading of a dictd dictionary (base-64 numbers, as published) to feed tabfile.
std::int64_t fromBase64(std::string_view digits) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::int64_t v = 0;
  // Each digit is its position in the alphabet, most significant first: "Bk" is 1 * 64 + 36 = 100.
  // The digits must all come from the alphabet; an empty string gives 0.
  for (char c : digits) v = v * 64 + static_cast<std::int64_t>(kAlphabet.find(c));
  return v;
}

// StarDict files made by stardict-tools' tabfile from a real dictd dictionary: every
// article comes back as the text that went in.
TEST(StarDictDictionary, TabfileBuiltFromRealDictdData) {
  const std::filesystem::path tabfile = "/usr/lib/stardict-tools/tabfile";
  const std::filesystem::path source = "/usr/share/dictd/devil";
  if (!std::filesystem::exists(tabfile) || !std::filesystem::exists(source.string() + ".index") ||
      !testing::haveTool("gzip")) {
    TARNWICK_SKIP_OUTSIDE_CI("stardict-tools, dict-devil and gzip are needed");
  }
  TempDir dir;
  // The .dict.dz format is gzip-compatible, so plain gzip can unpack it whole. The offsets in the
  // .index file refer to this unpacked text.
  ASSERT_EQ(
      testing::runTool({"gzip", "-dc", source.string() + ".dict.dz"}, std::nullopt, "", dir / "devil.txt")
          .exitCode,
      0);
  const std::string data = testing::readText(dir / "devil.txt");
  const std::string index = testing::readText(source.string() + ".index");
  std::map<std::string, std::string> expected;
  std::string tab;
  std::size_t start = 0;
  while (start < index.size()) {
    std::size_t end = index.find('\n', start);
    // A last line without a newline runs to the end of the text; start then passes the size and
    // the loop ends.
    if (end == std::string::npos) end = index.size();
    const std::string line = index.substr(start, end - start);
    start = end + 1;
    const std::size_t t1 = line.find('\t');
    const std::size_t t2 = line.find('\t', t1 + 1);
    const std::string word = line.substr(0, t1);
    // Words beginning with "00" are dictd's own information entries, not articles. For a repeated
    // word only the first article is kept, because the check below expects exactly one entry for
    // each word.
    if (word.starts_with("00") || expected.count(word) != 0) continue;
    std::string article = data.substr(static_cast<std::size_t>(fromBase64(line.substr(t1 + 1, t2 - t1 - 1))),
                                      static_cast<std::size_t>(fromBase64(line.substr(t2 + 1))));
    while (!article.empty() && (article.back() == '\n' || article.back() == ' ')) article.pop_back();
    if (article.find('\\') != std::string::npos) continue;  // keep tabfile's escapes out of the way
    expected[word] = article;
    std::string escaped;
    // tabfile reads one entry per line, so a newline inside an article has to go in as a backslash
    // and an "n". The expected text keeps the real newline, which tabfile restores.
    for (char c : article) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
    tab += word + "\t" + escaped + "\n";
  }
  // Guards against an empty pass: if the index were misread and few articles collected, the
  // comparisons below would prove little.
  ASSERT_GT(expected.size(), 900u);
  testing::writeText(dir / "devil.tab", tab);
  ASSERT_EQ(testing::runTool({tabfile.string(), (dir / "devil.tab").string()}, dir.path()).exitCode, 0);
  const StarDictDictionary d(dir / "devil.ifo");
  EXPECT_EQ(d.title(), "devil");
  EXPECT_EQ(d.allHeadwords().size(), expected.size());
  for (const auto& [word, article] : expected) {
    const auto found = d.lookupExact(word);
    ASSERT_EQ(found.size(), 1u) << word;
    EXPECT_EQ(found[0].markup, dict::EntryMarkup::rawText(article)) << word;
  }
}

// stardict-tools' dictd2dic writes its index with 8-byte numbers on 64-bit machines: a
// damaged index. It must fail safely: nothing crashes and no real headword answers.
TEST(StarDictDictionary, Dictd2dicOutputFailsSafely) {
  const std::filesystem::path tool = "/usr/lib/stardict-tools/dictd2dic";
  if (!std::filesystem::exists(tool) || !std::filesystem::exists("/usr/share/dictd/devil.index")) {
    TARNWICK_SKIP_OUTSIDE_CI("stardict-tools and dict-devil are needed");
  }
  TempDir dir;
  // The tool is given only the base name "devil" and runs in the temporary directory, so both
  // source files have to be there.
  std::filesystem::copy_file("/usr/share/dictd/devil.index", dir / "devil.index");
  std::filesystem::copy_file("/usr/share/dictd/devil.dict.dz", dir / "devil.dict.dz");
  ASSERT_EQ(testing::runTool({tool.string(), "devil"}, dir.path()).exitCode, 0);
  const std::filesystem::path ifo = dir / "dictd_freedict2_devil.ifo";
  ASSERT_TRUE(std::filesystem::exists(ifo));
  try {
    const StarDictDictionary d(ifo);
    // An entry may still be found, as long as its article is unavailable; only readable ones are
    // counted.
    std::size_t readable = 0;
    for (const char* word : {"abasement", "absurdity", "cynic", "zeal"}) {
      for (const auto& e : d.lookupExact(word)) readable += e.markup.isUnavailable() ? 0 : 1;
    }
    EXPECT_EQ(readable, 0u);
    // The results do not matter here: looking up whatever words the misread index yields must
    // simply not crash.
    for (const auto& w : d.allHeadwords()) (void)d.lookupExact(w);
  } catch (const StarDictError& e) {
    EXPECT_EQ(e.kind(), StarDictError::Kind::corruptIndex);
  }
}

}  // namespace
}  // namespace tarnwick::stardict
