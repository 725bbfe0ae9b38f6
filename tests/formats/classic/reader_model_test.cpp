/*
 * Pins the small value types of the classic reader: how markup becomes HTML, the raw names and
 * order of the formats, what counts as equal, and the MIME type chosen for a resource path.
 */
#include "formats/classic/reader_model.h"

#include <gtest/gtest.h>

#include "formats/classic/resource_mime.h"

namespace tarnwick::classic {
namespace {

// A reason is plain text, so an ampersand is escaped even where it already begins an entity:
// "&lt;" becomes "&amp;lt;". Quotes stay as they are, and html() markup passes through unchanged.
TEST(ClassicReaderModel, UnavailableMarkupEscapesItsReasonOnce) {
  struct Case {
    EntryMarkup markup;
    std::string html;
  };
  const Case cases[] = {
      {EntryMarkup::unavailable("a < b & c > d"), "<p>Article unavailable: a &lt; b &amp; c &gt; d</p>"},
      {EntryMarkup::unavailable("&lt;"), "<p>Article unavailable: &amp;lt;</p>"},
      {EntryMarkup::unavailable("\"q\""), "<p>Article unavailable: \"q\"</p>"},
      {EntryMarkup::unavailable(""), "<p>Article unavailable: </p>"},
      {EntryMarkup::html("<b>x</b> &amp;"), "<b>x</b> &amp;"},
      {EntryMarkup::html(""), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.markup.htmlForm(), c.html);
}

TEST(ClassicReaderModel, FormatsAndEquality) {
  EXPECT_EQ(dictionaryFormatFromRawValue("dictd"), DictionaryFormat::dictd);
  EXPECT_EQ(dictionaryFormatFromRawValue("Dictd"), std::nullopt);
  EXPECT_EQ(dictionaryFormatFromRawValue("stardict"), std::nullopt);
  std::vector<std::string_view> names;
  for (auto f : kAllDictionaryFormats) names.push_back(rawValue(f));
  // Compares the order as well as the names, so reordering the list fails here.
  EXPECT_EQ(names, (std::vector<std::string_view>{"appleDictionary", "babylon", "sdict", "dictd", "tei"}));

  const DictionaryEntry a({"x"}, EntryMarkup::html("t"), DictionaryFormat::tei, "One");
  // Only the source title differs, so equality has to include it.
  EXPECT_NE(a, DictionaryEntry({"x"}, EntryMarkup::html("t"), DictionaryFormat::tei, "Two"));
  EXPECT_NE(EntryMarkup::html("t"), EntryMarkup::unavailable("t"));
}

TEST(ClassicReaderModel, MimeTableIsTheProgramsTable) {
  EXPECT_EQ(ResourceMIME::typeForPath("a/B.JPG"), "image/jpeg");
  EXPECT_EQ(ResourceMIME::typeForPath("x.spx"), "audio/ogg");
  // The dot belongs to the directory name and must not be taken for an extension.
  EXPECT_EQ(ResourceMIME::typeForPath("dir.d/noext"), "application/octet-stream");
}

}  // namespace
}  // namespace tarnwick::classic
