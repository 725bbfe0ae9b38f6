// The dictionary side of the ZIM reader: which entries are articles, their keys, look-ups,
// prefix completion, the icon and resources by path.
#include "formats/zim/zim_dictionary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "temp_dir.h"
#include "zim_writer.h"

namespace tarnwick::zim {
namespace {

using tarnwick::testing::TempDir;
using testing::writeZim;
using testing::ZimContents;
using testing::ZimEntry;

std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Expects HTML markup throughout: std::get throws if an entry holds another kind, such as the
// notice for a damaged article, so such an entry fails the test instead of comparing as empty
// text.
std::vector<std::string> htmlOf(const std::vector<dict::DictionaryEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(std::get<dict::EntryMarkup::Html>(e.markup.body()).html);
  return out;
}

class ZimDictionaryTest : public ::testing::Test {
 protected:
  // Archives that are open at the same time need different names, because a second one under the
  // same name would overwrite the first one's file. The default name also supplies the title
  // "Words".
  std::shared_ptr<const ZimDictionary> open(const ZimContents& contents,
                                            const std::string& name = "Words.zim") {
    tarnwick::testing::writeBytes(dir_ / name, writeZim(contents));
    return ZimDictionary::open(dir_ / name);
  }
  TempDir dir_;
};

// Entries in URL order; clusters: 0 articles (stored), 1 pictures (xz).
ZimContents wordsContents() {
  // Tests and redirects refer to these entries by position: the redirects name 1 and 8, and the
  // icon test changes 0, 11 and 12. Inserting an entry shifts the numbers after it, so those
  // places must change with it.
  ZimContents contents;
  // The first type carries a charset parameter, so recognising an article takes more than
  // comparing with "text/html". The parameter is kept when the type is reported for a resource.
  contents.mimeTypes = {"text/html; charset=utf-8", "image/png", "text/css", "text/plain"};
  contents.clusters = {
      {1, false, {"<p>apple</p>", "<p>green</p>", "<p>caps</p>", "<p>untitled</p>", "plain"}},
      {4, false, {"PNG48", "PNG96", "ICO", "CSS", "FIRST", "SECOND"}}};
  contents.entries = {
      {'-', "favicon", "", 1, 1, 2},                 // 0
      {'C', "Apple", "Apple", 0, 0, 0},              // 1
      {'C', "CAPS", "caps", 0, 0, 2},                // 2
      {'C', "Green_apple", "Green apple", 0, 0, 1},  // 3
      ZimEntry::redirect('C', "Pomme", "Pomme", 1),  // 4
      ZimEntry::redirect('C', "Text", "Prose", 8),   // 5: to a text/plain entry
      {'C', "dup.png", "", 1, 1, 4},                 // 6
      {'C', "dup.png", "", 1, 1, 5},                 // 7: the same URL again
      {'C', "notes.txt", "", 3, 0, 4},               // 8
      {'C', "style.css", "", 2, 1, 3},               // 9
      {'C', "untitled_page", "", 0, 0, 3},           // 10
      {'M', "Illustration_96x96@1", "", 1, 1, 1},    // 11
      {'M', "Illustration_48x48@1", "", 1, 1, 0},    // 12
      {'M', "Title", "", 3, 0, 4},                   // 13
  };
  return contents;
}

TEST_F(ZimDictionaryTest, ArticlesAreTheHtmlEntriesAndRedirectsOfTheContentNamespace) {
  const auto zim = open(wordsContents());
  // Redirects count as articles whatever they lead to: 5 is in the list although its target, entry
  // 8, is plain text and is itself left out.
  EXPECT_EQ(zim->articleURLIndices(), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 10}));
  EXPECT_EQ(zim->title(), "Words");
  EXPECT_EQ(zim->format(), dict::DictionaryFormat::zim);
  EXPECT_FALSE(zim->languagePair().has_value());
  // apple, caps, green apple, green_apple, pomme, prose, text, untitled_page
  EXPECT_EQ(zim->headwordCount(), 8u);
  // One name per article: the title, or the URL when the title is empty.
  EXPECT_EQ(zim->allHeadwords(),
            (std::vector<std::string>{"Apple", "caps", "Green apple", "Pomme", "Prose", "untitled_page"}));
}

TEST_F(ZimDictionaryTest, LookUpByTitleOrUrl) {
  const auto zim = open(wordsContents());
  struct Case {
    std::string word;
    std::vector<std::string> headwords;
    std::vector<std::string> html;
  };
  // The searched word and the headword shown can differ: "text" finds the redirect by its URL, but
  // the entry is headed by its title, "Prose".
  const std::vector<Case> cases = {
      {"APPLE", {"Apple"}, {"<p>apple</p>"}},
      {"green apple", {"Green apple"}, {"<p>green</p>"}},
      {"green_apple", {"Green apple"}, {"<p>green</p>"}},
      {"Caps", {"caps"}, {"<p>caps</p>"}},     // title and URL share one key: listed once
      {"pomme", {"Pomme"}, {"<p>apple</p>"}},  // a redirect answers with its target
      {"prose", {"Prose"}, {"plain"}},         // whatever the target's MIME type
      {"text", {"Prose"}, {"plain"}},
      {"untitled_page", {"untitled_page"}, {"<p>untitled</p>"}},
      {"style.css", {}, {}},
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    const auto entries = zim->lookupExact(c.word);
    std::vector<std::string> headwords;
    for (const auto& e : entries) {
      headwords.push_back(e.headwords.at(0));
      EXPECT_EQ(e.sourceTitle, "Words");
    }
    EXPECT_EQ(headwords, c.headwords) << c.word;
    EXPECT_EQ(htmlOf(entries), c.html) << c.word;
  }
  // Completion returns the folded keys, not the titles as written, so both spellings of the one
  // article appear.
  EXPECT_EQ(zim->prefixMatching("GREEN", 10), (std::vector<std::string>{"green apple", "green_apple"}));
  // "prose" matches as well, but the limit of 1 stops after the first key in order.
  EXPECT_EQ(zim->prefixMatching("p", 1), std::vector<std::string>{"pomme"});
  EXPECT_TRUE(zim->prefixMatching("", 10).empty());
  EXPECT_TRUE(zim->prefixMatching("a", 0).empty());
}

// U+093F is a vowel sign that joins the letter before it into one visible character. A search for
// the bare letter must therefore skip "ki", although its bytes begin with the same letter, while
// "kam" matches because its second letter stands by itself.
TEST_F(ZimDictionaryTest, PrefixCompletionEndsOnWholeCharacters) {
  ZimContents contents;
  contents.clusters = {{1, false, {"<p>x</p>"}}};
  contents.entries = {{'C', "ka", "\u0915", 0, 0, 0},
                      {'C', "kam", "\u0915\u092E", 0, 0, 0},
                      {'C', "ki", "\u0915\u093F", 0, 0, 0}};
  const auto zim = open(contents);
  EXPECT_EQ(zim->prefixMatching("\u0915", 10), (std::vector<std::string>{"\u0915", "\u0915\u092E"}));
  EXPECT_EQ(zim->prefixMatching("\u0915\u093F", 10), std::vector<std::string>{"\u0915\u093F"});
}

TEST_F(ZimDictionaryTest, ConcurrentLookUpsAgree) {
  ZimContents contents;
  for (std::uint32_t c = 0; c < 20; ++c) {
    // Alternating compressions make the threads run two different decoders on the same archive at
    // the same time.
    contents.clusters.push_back(
        {c % 2 == 0 ? std::uint8_t{5} : std::uint8_t{2}, false, {"<p>" + std::to_string(c) + "</p>"}});
    // Starting at 100 gives each number three digits, so the URL order is the same as the cluster
    // order.
    contents.entries.push_back({'C', "w" + std::to_string(100 + c), "", 0, c, 0});
  }
  const auto zim = open(contents);
  std::atomic<int> wrong = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        // 7 and 20 share no factor, so 20 rounds take a thread through all 20 clusters, and `t`
        // shifts its start. Thread 1, for example, visits 1, 8, 15, 2 and so on.
        const int c = (round * 7 + t) % 20;
        const auto entries = zim->lookupExact("w" + std::to_string(100 + c));
        // The size is tested first, so an empty result counts as wrong without its first element
        // being read. Mismatches are only counted here and are judged after the threads have
        // ended.
        if (entries.size() != 1 || htmlOf(entries)[0] != "<p>" + std::to_string(c) + "</p>") ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(ZimDictionaryTest, ResourcesByExactUrl) {
  const auto zim = open(wordsContents());
  struct Case {
    std::string path;
    std::optional<std::string> data;
    std::string mime;
  };
  // Leading slashes are ignored, and a path of slashes alone names nothing. Otherwise the URL must
  // match exactly, including case and without a namespace prefix. Of two entries with one URL the
  // first answers, a redirect delivers its target with the target's type, and entries in 'M'
  // cannot be reached this way.
  const std::vector<Case> cases = {
      {"style.css", "CSS", "text/css"},  {"//style.css", "CSS", "text/css"},
      {"dup.png", "FIRST", "image/png"}, {"Pomme", "<p>apple</p>", "text/html; charset=utf-8"},
      {"STYLE.CSS", std::nullopt, ""},   {"///", std::nullopt, ""},
      {"C/style.css", std::nullopt, ""}, {"Illustration_48x48@1", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const auto resource = zim->resourceForPath(c.path);
    // Stops at a mismatch, so that the optional in the table is read below only when it holds a
    // value.
    ASSERT_EQ(resource.has_value(), c.data.has_value()) << c.path;
    if (resource) {
      EXPECT_EQ(text(resource->data), *c.data) << c.path;
      EXPECT_EQ(resource->mimeType, c.mime) << c.path;
    }
  }
}

TEST_F(ZimDictionaryTest, IconPrefersA48PixelIllustrationThenAnyIllustrationThenTheFavicon) {
  ZimContents contents = wordsContents();
  EXPECT_EQ(text(*open(contents)->embeddedIconData()), "PNG48");
  // With no 48-pixel picture left, entries 11 and 12 rank equally, and 11 wins by coming first.
  contents.entries[12].url = "Illustration_128x128@1";
  EXPECT_EQ(text(*open(contents, "b.zim")->embeddedIconData()), "PNG96");  // first of equal preference
  // Taking both illustrations out of 'M' leaves only the favicon; moving that as well, further
  // down, leaves no icon at all.
  contents.entries[11].ns = contents.entries[12].ns = 'X';
  EXPECT_EQ(text(*open(contents, "c.zim")->embeddedIconData()), "ICO");
  contents.entries[0].ns = 'X';
  EXPECT_FALSE(open(contents, "d.zim")->embeddedIconData().has_value());
}

TEST_F(ZimDictionaryTest, MinorVersionZeroTakesArticlesFromNamespaceA) {
  ZimContents contents;
  contents.clusters = {{1, false, {"<p>old</p>", "<p>new</p>", "IMG"}}};
  contents.entries = {
      {'A', "Old", "Old", 0, 0, 0}, {'C', "New", "New", 0, 0, 1}, {'I', "pic.png", "", 1, 0, 2}};
  contents.mimeTypes = {"text/html", "image/png"};
  // The minor version decides which namespace holds the articles: 0 selects 'A' and 1 selects 'C'.
  // The same entries are written both times, so the differing answers come from this number alone.
  contents.minorVersion = 0;
  const auto old = open(contents, "old.zim");
  EXPECT_EQ(old->lookupExact("old").size(), 1u);
  EXPECT_TRUE(old->lookupExact("new").empty());
  EXPECT_FALSE(old->resourceForPath("New").has_value());
  EXPECT_FALSE(old->resourceForPath("pic.png").has_value());  // namespace I is not served
  contents.minorVersion = 1;
  const auto current = open(contents, "new.zim");
  EXPECT_TRUE(current->lookupExact("old").empty());
  EXPECT_EQ(current->lookupExact("new").size(), 1u);
}

}  // namespace
}  // namespace tarnwick::zim
