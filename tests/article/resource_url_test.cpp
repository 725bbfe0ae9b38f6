// Resource URLs of article pages: the path table, the load a URL names, and the refusals after
// the one decode.
#include <gtest/gtest.h>

#include <string>

#include "article/resource_url.h"

namespace tarnwick::article {
namespace {

TEST(ArticleResourceURL, PathTable) {
  struct Case {
    std::string_view url;
    std::string_view path;
    std::optional<std::uint64_t> load;
  };
  const Case cases[] = {
      {"zim://c/I/logo.png", "/I/logo.png", std::nullopt},
      {"zim://c/@4/I/logo.png", "/I/logo.png", 4},
      {"zim://x/A/b", "/A/b", std::nullopt},
      {"mdict://entry/img/a.png", "/img/a.png", std::nullopt},
      {"mdict://entry/@12/img/a.png", "/img/a.png", 12},
      {"mdict://entry/@12/", "/", 12},
      {"mdict://entry/@12/?5", "/", 12},
      {"mdict://entry/@12", "/", 12},
      {"mdict://img/@12/a.png", "/img/@12/a.png", std::nullopt},
      {"mdict://entry/@x/a.png", "/@x/a.png", std::nullopt},
      {"mdict://img/a.png", "/img/a.png", std::nullopt},
      {"mdict://a.png", "/a.png", std::nullopt},
      {"mdict://entry-x/a.png", "/entry-x/a.png", std::nullopt},
      {"sound://hello.wav", "/hello.wav", std::nullopt},
      {"sound://Hello.WAV", "/Hello.WAV", std::nullopt},
      {"sound:///x/hello.wav", "/x/hello.wav", std::nullopt},
      {"mdict://entry/@1/a%20b.png?x=1#f", "/a b.png", 1},
      {"mdict://entry/@1/img%2Fa.png", "/img/a.png", 1},
      {"mdict://entry/@1/a%2520b.png", "/a%20b.png", 1},  // decoded once only
      {"MDICT://entry/@1/%E6%97%A5.png", "/日.png", 1},
  };
  for (const Case& c : cases) {
    const auto request = resourceRequestFromURL(c.url);
    // The assertion ends the test before an empty result would be dereferenced below.
    ASSERT_TRUE(request) << c.url;
    EXPECT_EQ(request->path, c.path) << c.url;
    EXPECT_EQ(request->load, c.load) << c.url;
  }
}

// Escapes are decoded before the segments are judged, so "%2E%2E/x" is refused as "../x", and
// "..%5Cx" is refused because a backslash separates segments too. A single "." segment is also
// refused. "%zz" has no hex digits, and "%E6" alone is only the first byte of a three-byte UTF-8
// character.
TEST(ArticleResourceURL, RefusesClimbingNulAndMalformedPaths) {
  for (std::string_view url : {"mdict://entry/@1/%2E%2E/x", "mdict://entry/@1/..%2Fx", "mdict://entry/@1/a/%2E%2E/%2E%2E/x",
                               "mdict://entry/..%5Cx", "mdict://entry/a%5C..%5Cb", "mdict://entry/a%00.png",
                               "mdict://entry/%2E/a", "mdict://entry/%zz.png", "mdict://entry/%E6.png",
                               "sound://../x.wav", "http://example.com/a.png", "data:image/png,x", "file:///etc/passwd",
                               "javascript:alert(1)", ""}) {
    EXPECT_FALSE(resourceRequestFromURL(url)) << url;
  }
  // Dots inside a name are fine.
  EXPECT_TRUE(resourceRequestFromURL("mdict://entry/a..b/.hidden.png"));
}

// The linen tile has one address of its own; a page's relative "@linen.png" still names the
// dictionary's file of that name.
TEST(ArticleResourceURL, TheLinenTileHasOneAddress) {
  const auto linen = resourceRequestFromURL(kLinenTileURL);
  ASSERT_TRUE(linen);
  EXPECT_TRUE(isLinenTileRequest(*linen));
  // All four parse as ordinary resources but differ from the tile's address: a load segment, no
  // "@", a further segment after the name, or a folder before it.
  for (std::string_view other : {"mdict://entry/@3/@linen.png", "mdict://entry/linen.png", "mdict://entry/@linen.png/x",
                                 "mdict://entry/img/@linen.png"}) {
    const auto request = resourceRequestFromURL(other);
    ASSERT_TRUE(request) << other;
    EXPECT_FALSE(isLinenTileRequest(*request)) << other;
  }
}

TEST(ArticleResourceURL, BaseURLsAndTheLinkForm) {
  EXPECT_EQ(articleBaseURL(7, false), "mdict://entry/@7/");
  EXPECT_EQ(articleBaseURL(7, true), "zim://c/@7/");
  // Only the "@7/" is cut out of the text. Nothing is decoded or reordered, so "and%2For", the
  // query and the fragment keep their spelling.
  EXPECT_EQ(withoutLoadSegment("mdict://entry/@7/and%2For#x"), "mdict://entry/and%2For#x");
  EXPECT_EQ(withoutLoadSegment("mdict://entry/@7/?3#x"), "mdict://entry/?3#x");
  EXPECT_EQ(withoutLoadSegment("zim://c/@7/A/Cat"), "zim://c/A/Cat");
  // Text without a removable load segment comes back unchanged, including "@7" under another
  // scheme or under an mdict host other than "entry".
  for (std::string_view same : {"mdict://img/a.png", "bword://cat", "https://entry/@7/x", "mdict://entry/x", "zim://c/A",
                                "mdict://img/@7/x"}) {
    EXPECT_EQ(withoutLoadSegment(same), same);
  }
}

}  // namespace
}  // namespace tarnwick::article
