// Resources of a ".mdd" file: keys are backslash paths in UTF-16, records are the files.
#include <gtest/gtest.h>

#include "formats/mdict/mdict_dictionary.h"
#include "mdict_test_support.h"

namespace tarnwick::mdict {
namespace {

namespace w = testing::mdict_writer;

w::Options mddOptions() {
  w::Options o;
  o.encoding = "";  // with an empty "Format": UTF-16 keys, as resource files have them
  o.format = "";
  o.title = std::nullopt;
  o.utf16Keys = true;
  o.encrypted = "2";
  o.recordBlockBytes = 512;
  return o;
}

w::Bytes bytesOf(std::string_view s) { return w::Bytes(s.begin(), s.end()); }

std::shared_ptr<const MDictDictionary> openMdd(const std::vector<w::Record>& records) {
  const auto file = w::write(records, mddOptions());
  return std::make_shared<const MDictDictionary>("/d/pictures.mdd",
                                                 std::make_shared<const codec::MemoryByteSource>(file.bytes));
}

TEST(MDictResources, PathFormsAndTypes) {
  const auto mdd = openMdd({
      {"\\a.png", bytesOf("root picture")},
      {"\\img\\a.png", test::tinyPng()},
      {"\\snd\\hello there.wav", test::tinyWav()},
      {"\\style.css", bytesOf("b { color: red }")},
      {"\\Über\\ü.JPG", bytesOf("jpeg")},
  });
  const struct {
    const char* path;
    std::optional<w::Bytes> data;
    const char* mime;
  } cases[] = {
      {"/img/a.png", test::tinyPng(), "image/png"},
      {"img\\a.png", test::tinyPng(), "image/png"},
      {"\\img/a.png", test::tinyPng(), "image/png"},
      {"img/a.png", test::tinyPng(), "image/png"},
      {"//a.png", bytesOf("root picture"), "image/png"},
      {"/snd/hello there.wav", test::tinyWav(), "audio/wav"},
      {"snd/hello%20there.wav", std::nullopt, ""},  // paths arrive decoded: never decoded again
      {"style.css", bytesOf("b { color: red }"), "text/css"},
      {"/Über/ü.JPG", bytesOf("jpeg"), "image/jpeg"},
      {"/U\xCC\x88" "ber/ü.JPG", bytesOf("jpeg"), "image/jpeg"},  // "Ü" decomposed: the same text
      {"/IMG/A.PNG", std::nullopt, ""},
      {"/img/b.png", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const auto resource = mdd->resourceForPath(c.path);
    ASSERT_EQ(resource.has_value(), c.data.has_value()) << c.path;
    if (!resource) continue;
    EXPECT_EQ(resource->data, *c.data) << c.path;
    EXPECT_EQ(resource->mimeType, c.mime) << c.path;
  }
}

TEST(MDictResources, OneRequestAlwaysServesTheSameKey) {
  // Both "\x.png" and "/x.png" are stored; the backslash form is tried first, every time.
  for (int i = 0; i < 2; ++i) {
    const auto mdd = i == 0 ? openMdd({{"/x.png", bytesOf("slash")}, {"\\x.png", bytesOf("backslash")}})
                            : openMdd({{"\\x.png", bytesOf("backslash")}, {"/x.png", bytesOf("slash")}});
    for (const char* path : {"x.png", "\\x.png", "/x.png"}) {
      const auto resource = mdd->resourceForPath(path);
      ASSERT_TRUE(resource) << path;
      // The path as asked comes first, then the backslash forms.
      const std::string want = std::string_view(path) == "/x.png" ? "slash" : "backslash";
      EXPECT_EQ(std::string(resource->data.begin(), resource->data.end()), want) << path;
    }
  }
  EXPECT_EQ(MDictDictionary::candidateKeys("/a/b\\c.png"),
            (std::vector<std::string>{"/a/b\\c.png", "a/b\\c.png", "\\a/b\\c.png", "\\a\\b\\c.png",
                                      "\\a/b/c.png", "a\\b\\c.png", "a/b/c.png"}));
}

TEST(MDictResources, DamagedBlockGivesNothing) {
  w::Options o = mddOptions();
  o.recordBlockBytes = 1;  // one block per record
  auto file = w::write({{"\\ok.png", test::tinyPng()}, {"\\big.bin", w::Bytes(4000, 7)}}, o);
  // Break the last record block's zlib stream.
  for (std::size_t i = file.bytes.size() - 20; i < file.bytes.size(); ++i) file.bytes[i] ^= 0x5A;
  const MDictDictionary mdd("/d/x.mdd", std::make_shared<const codec::MemoryByteSource>(file.bytes));
  EXPECT_TRUE(mdd.resourceForPath("/ok.png"));
  EXPECT_FALSE(mdd.resourceForPath("/big.bin"));
}

}  // namespace
}  // namespace tarnwick::mdict
