// Debian's FreeDict English-German dictd data written as XDXF (a slice of it), plain and
// dictzipped, read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dict/dictionary_link.h"
#include "files.h"
#include "formats/xdxf/xdxf_dictionary.h"
#include "run_tool.h"
#include "temp_dir.h"
#include "xdxf_writer.h"

namespace tarnwick::xdxf {
namespace {

namespace fs = std::filesystem;
namespace xw = testing::xdxf_writer;

const char* const kIndex = "/usr/share/dictd/freedict-eng-deu.index";
const char* const kData = "/usr/share/dictd/freedict-eng-deu.dict.dz";

// The folder belongs to this struct because both paths point into it and the files must last as
// long as they are used.
struct Converted {
  testing::TempDir dir;
  std::vector<xw::Article> articles;
  fs::path plain, compressed;
};

// Builds the files on the first call and shares them between the tests. The checks inside are
// EXPECT, not ASSERT, because ASSERT returns without a value and this lambda returns a pointer.
const Converted& converted() {
  static const Converted* c = [] {
    auto* out = new Converted;
    const fs::path text = out->dir / "freedict.dict";
    EXPECT_EQ(testing::runTool({"gzip", "-dc", kData}, std::nullopt, {}, text).exitCode, 0);
    // Searching backwards from position 0 can only match at the start, so the slice holds the keys
    // that begin with ho.
    out->articles = xw::readDictd(kIndex, testing::readText(text),
                                  [](const std::string& key) { return key.rfind("ho", 0) == 0; });
    out->plain = out->dir / "freedict-eng-deu.xdxf";
    testing::writeText(out->plain, xw::toXdxf(out->articles, "English-German FreeDict"));
    // dictzip replaces its input, so a copy is compressed and the plain file stays.
    testing::writeText(out->dir / "copy.xdxf", testing::readText(out->plain));
    EXPECT_EQ(testing::runTool({"dictzip", (out->dir / "copy.xdxf").string()}).exitCode, 0);
    out->compressed = out->dir / "copy.xdxf.dz";
    return out;
  }();
  return *c;
}

TEST(XdxfRealData, EveryHeadwordFindsItsArticle) {
  const Converted& c = converted();
  // Without this floor an empty or misread index would let the loops below pass without checking
  // much.
  ASSERT_GT(c.articles.size(), 1000u);
  for (const fs::path& file : {c.plain, c.compressed}) {
    const XdxfDictionary d(file);
    EXPECT_EQ(d.title(), "English-German FreeDict");
    EXPECT_EQ(d.languagePair(), (dict::LanguagePair{"ENG", "DEU"}));
    ASSERT_EQ(d.articleCount(), c.articles.size());
    // Every seventh article is enough to cover the slice and keeps the number of lookups down.
    for (std::size_t i = 0; i < c.articles.size(); i += 7) {
      EXPECT_EQ(d.headwordsOf(i), c.articles[i].headwords);
      bool found = false;
      // Several articles can share a folded headword, so the right one is looked for among all
      // answers by its full list of forms.
      for (const auto& entry : d.lookupExact(c.articles[i].headwords.front())) {
        found = found || entry.headwords == c.articles[i].headwords;
      }
      EXPECT_TRUE(found) << c.articles[i].headwords.front();
    }
  }
}

TEST(XdxfRealData, HouseArticleWithWorkingCrossReferences) {
  const XdxfDictionary d(converted().plain);
  const auto house = d.lookupExact("House");
  ASSERT_EQ(house.size(), 3u);
  // Three articles answer to the folded word, and the noun with its cross-references is the
  // second.
  const std::string html = std::get<dict::EntryMarkup::Html>(house[1].markup.body()).html;
  EXPECT_NE(html.find("<span class=\"xdxf_k\">house</span> <span class=\"xdxf_tr\">hˈaʊs</span>"), std::string::npos);
  EXPECT_NE(html.find("Haus &lt;neut&gt;"), std::string::npos);
  EXPECT_NE(html.find("<a href=\"bword:open%20house\" class=\"xdxf_kref\">open house</a>"), std::string::npos) << html;
  // A link whose target lies inside the converted slice resolves to an answering headword.
  const auto target = dict::DictionaryLink::headwordFrom("bword:houses", dict::DictionaryFormat::xdxf);
  // This must be an ASSERT, as the target is dereferenced below.
  ASSERT_EQ(target, "houses");
  EXPECT_NE(html.find("<a href=\"bword:houses\" class=\"xdxf_kref\">houses</a>"), std::string::npos);
  EXPECT_FALSE(d.lookupExact(*target).empty());
  EXPECT_EQ(d.prefixMatching("house", 3), (std::vector<std::string>{"house", "house address", "house advantage"}));
}

}  // namespace
}  // namespace tarnwick::xdxf
