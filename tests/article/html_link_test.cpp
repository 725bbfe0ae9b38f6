// Links of HTML article pages: every cross-reference word arrives exactly as the article names
// it, decoded once, whole (not its last path component).
#include <gtest/gtest.h>

#include "article/html_link.h"
#include "text/percent.h"

namespace tarnwick::article {
namespace {

using Kind = ArticleLink::Kind;
// The address of the page that holds the links. A link is judged against it, so the same address
// with a fragment is a jump within the page, and without one it leads nowhere.
constexpr std::string_view kPage = "mdict://entry/@3/?9";

TEST(HtmlArticleLinks, CrossReferenceWordsSurviveTheRoundTrip) {
  // Words that contain percent signs expose double decoding: "50%25" is sent as "50%2525", and a
  // second decoding would turn it into "50%". "and/or" shows that the slash does not cut the word.
  for (std::string word : {"and/or", "C/C++", "100%", "a%20b", "50%25", "what?", "#1", "naïve", "日本語", "x y", "cat"}) {
    // The link as a page resolves a relative reference, every reserved character encoded.
    std::string encoded;
    // The unsigned type matters: bytes of "naïve" above 127 would be negative as plain char, which
    // isalnum must not receive and which would index kHex out of range.
    for (unsigned char c : word) {
      if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
        encoded.push_back(static_cast<char>(c));
      } else {
        static constexpr char kHex[] = "0123456789ABCDEF";
        encoded += {'%', kHex[c >> 4], kHex[c & 15]};
      }
    }
    for (const std::string& url : {"mdict://entry/@3/" + encoded, "bword://" + encoded, "bword:" + encoded}) {
      const ArticleLink link = classifyArticleLink(url, kPage, dict::DictionaryFormat::stardict);
      EXPECT_EQ(link.kind, Kind::crossReference) << url;
      EXPECT_EQ(link.text, word) << url;
    }
  }
}

TEST(HtmlArticleLinks, KindsOfLinks) {
  struct Case {
    std::string_view url;
    dict::DictionaryFormat format;
    Kind kind;
    std::string_view text;
  };
  // Sound paths gain a leading slash, and one that climbs with ".." is refused. A fragment counts
  // only on the page's own address; on a link to another word it is dropped, so "cat#sense2" gives
  // "cat". Web, mail, file, data and script addresses give none.
  const Case cases[] = {
      {"zim://c/@3/A/Cat", dict::DictionaryFormat::zim, Kind::crossReference, "A/Cat"},
      {"mdict://cat", dict::DictionaryFormat::mdict, Kind::crossReference, "cat"},
      {"entry://dog", dict::DictionaryFormat::mdict, Kind::crossReference, "dog"},
      {"sound://hello.wav", dict::DictionaryFormat::mdict, Kind::sound, "/hello.wav"},
      {"sound://x%20y.spx", dict::DictionaryFormat::mdict, Kind::sound, "/x y.spx"},
      {"mdict://entry/@3/?9#note%C3%A9", dict::DictionaryFormat::mdict, Kind::fragment, "noteé"},
      {"mdict://entry/@3/cat#sense2", dict::DictionaryFormat::mdict, Kind::crossReference, "cat"},
      {"https://example.com/cat", dict::DictionaryFormat::mdict, Kind::none, ""},
      {"http://127.0.0.1:1/x", dict::DictionaryFormat::xdxf, Kind::none, ""},
      {"javascript:alert(1)", dict::DictionaryFormat::mdict, Kind::none, ""},
      {"mailto:a@b.c", dict::DictionaryFormat::mdict, Kind::none, ""},
      {"file:///etc/passwd", dict::DictionaryFormat::mdict, Kind::none, ""},
      {"data:text/html,x", dict::DictionaryFormat::mdict, Kind::none, ""},
      {"mdict://entry/@3/?9", dict::DictionaryFormat::mdict, Kind::none, ""},
      {"sound://../x.wav", dict::DictionaryFormat::mdict, Kind::none, ""},
  };
  for (const Case& c : cases) {
    const ArticleLink link = classifyArticleLink(c.url, kPage, c.format);
    EXPECT_EQ(link.kind, c.kind) << c.url;
    // Links of kind none must also carry empty text, so no part of a refused address is passed on.
    EXPECT_EQ(link.text, c.text) << c.url;
  }
}

}  // namespace
}  // namespace tarnwick::article
