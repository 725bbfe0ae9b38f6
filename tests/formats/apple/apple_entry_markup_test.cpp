/*
 * Checks how entry elements become HTML, and how entries are gathered by walking the sections of
 * Body.data when no keyword index leads to them. The conversion is tested on strings alone. The
 * scan gets heap files built in memory and the address range of their content, and returns
 * headwords with converted markup in file order. Sections that cannot be used are left out, and a
 * length that cannot be followed ends the walk.
 */
#include "formats/apple/apple_entry_markup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apple_bundle_writer.h"

namespace tarnwick::apple {
namespace {

using testing::apple::bodySection;
using testing::apple::Bytes;
using testing::apple::heapFile;
using testing::apple::putU32;

std::string wrap(const std::string& inner) { return "<div class=\"apple_entry\">" + inner + "</div>"; }

TEST(AppleEntryMarkupTest, EntryToHtmlDropsNamespaceTagsAndDeclarations) {
  // Tags with the prefix d: go and their content stays, but "od:" is another prefix and an
  // unclosed tag is left as text. A namespace declaration goes together with the white space
  // before it, in either kind of quotes, even in running text: "the word xmlns=..." loses it,
  // while "noxmlns=..." has no space in front and keeps it.
  const std::pair<std::string, std::string> cases[] = {
      {"<d:entry id=\"e1\" d:title=\"cat\"><span class=\"hw\">cat</span><d:index d:value=\"cat\"/></d:entry>",
       "<span class=\"hw\">cat</span>"},
      {"<div xmlns=\"http://www.w3.org/1999/xhtml\">a</div>", "<div>a</div>"},
      {"<div\n\txmlns:x-y = 'urn:x'>a</div>", "<div>a</div>"},
      {"<div class=\"b\" xmlns:d=\"urn:d\" id=\"z\">a</div>", "<div class=\"b\" id=\"z\">a</div>"},
      {"<p>the word xmlns=\"q\"</p>", "<p>the word</p>"},
      {"<p>noxmlns=\"q\"</p>", "<p>noxmlns=\"q\"</p>"},
      {"<od:x>kept</od:x>", "<od:x>kept</od:x>"},
      {"a <d:unclosed b", "a <d:unclosed b"},
      {"<a href=\"x-dictionary:r:e2\">see</a> &amp; <img src=\"img/a.png\"/>",
       "<a href=\"x-dictionary:r:e2\">see</a> &amp; <img src=\"img/a.png\"/>"},
      {"", ""},
  };
  for (const auto& [input, inner] : cases)
    EXPECT_EQ(AppleEntryMarkup::entryToHTML(input), wrap(inner)) << input;
}

TEST(AppleEntryMarkupTest, ScanFindsTitledEntriesSectionBySection) {
  // Two of the five elements count. An entry needs a title that is not empty, and the element name
  // must end after "entry", which rules out d:entryx. Titles may stand in single quotes and have
  // their entities decoded, so "R&amp;D" becomes "R&D".
  const std::string first =
      "<d:entry d:title=\"R&amp;D\">one</d:entry>\n<d:entry id=\"x\">untitled</d:entry>"
      "<d:entry d:title=\"\">empty</d:entry><d:entryx d:title=\"no\">x</d:entryx>"
      "<d:entry d:title='two'>\nline\nbreaks</d:entry>";
  const std::string second = "<d:entry d:title=\"three\">3</d:entry>";
  for (const bool compressed : {false, true}) {
    Bytes content = bodySection(first, compressed);
    // Added to the compressed file only, where its plain text is no zlib stream. Its length field
    // is still right, so the scan can step over it and reach the third title.
    const Bytes bad = bodySection("<d:entry d:title=\"lost\">x</d:entry>", false);  // not zlib
    if (compressed) content.insert(content.end(), bad.begin(), bad.end());
    const Bytes next = bodySection(second, compressed);
    content.insert(content.end(), next.begin(), next.end());
    // Range addresses count from file byte 64. The extended header puts the content at address 32,
    // which is file byte 96.
    const codec::MemoryByteSource file(heapFile(content, true));
    const auto entries = AppleEntryMarkup::scanEntries(
        file, HeapRange{32, 32 + static_cast<std::int64_t>(content.size())}, compressed);
    std::vector<std::string> titles;
    for (const ScannedEntry& e : entries) titles.push_back(e.headword);
    EXPECT_EQ(titles, (std::vector<std::string>{"R&D", "two", "three"})) << compressed;
    ASSERT_EQ(entries.size(), 3u);
    // Line breaks inside an entry are kept, including the one right after the opening tag.
    EXPECT_EQ(entries[1].html, wrap("\nline\nbreaks"));
  }
}

// A section that inflates to 40 MiB of one entry from a few kilobytes used to be inflated and its
// entry kept; it is a decompression bomb and is left out now, the sections around it still read.
TEST(AppleEntryMarkupTest, ScanLeavesOutASectionPastWhatItsBytesHold) {
  Bytes content = bodySection("<d:entry d:title=\"a\">a</d:entry>", true);
  const Bytes bomb = bodySection("<d:entry d:title=\"bomb\">" + std::string(40u << 20, 'a') + "</d:entry>", true);
  // Makes sure that the section really is small: 40 MiB from less than 1 MiB is an expansion of
  // more than 40 times.
  ASSERT_LT(bomb.size(), 1u << 20);
  content.insert(content.end(), bomb.begin(), bomb.end());
  const Bytes last = bodySection("<d:entry d:title=\"c\">c</d:entry>", true);
  content.insert(content.end(), last.begin(), last.end());
  const codec::MemoryByteSource file(heapFile(content, true));
  std::uint64_t bombs = 0;
  const auto entries = AppleEntryMarkup::scanEntries(
      file, HeapRange{32, 32 + static_cast<std::int64_t>(content.size())}, true, {}, &bombs);
  std::vector<std::string> titles;
  for (const ScannedEntry& e : entries) titles.push_back(e.headword);
  EXPECT_EQ(titles, (std::vector<std::string>{"a", "c"}));
  // The section left out is reported through the counter, so a caller can tell that something is
  // missing from the list.
  EXPECT_EQ(bombs, 1u);
}

TEST(AppleEntryMarkupTest, ScanStopsAtABadSectionLength) {
  Bytes content = bodySection("<d:entry d:title=\"a\">a</d:entry>", false);
  // The second section starts where the first ends, so this is the position of its length field.
  const std::size_t second = content.size();
  const Bytes more = bodySection("<d:entry d:title=\"b\">b</d:entry>", false);
  content.insert(content.end(), more.begin(), more.end());
  for (const std::uint32_t length : {0u, 0x7FFFFFFFu}) {
    Bytes broken = content;
    // Only the lowest and highest bytes are replaced. The section is short, so the two between are
    // zero and the larger case is stored as 0x7F0000FF, still far past the end of the heap. With
    // neither length can a next section be located, and the entry already found is kept.
    broken[second] = static_cast<std::uint8_t>(length);
    broken[second + 3] = static_cast<std::uint8_t>(length >> 24);
    const codec::MemoryByteSource file(heapFile(broken, false));
    const auto entries = AppleEntryMarkup::scanEntries(
        file, HeapRange{4, 4 + static_cast<std::int64_t>(broken.size())}, false);
    ASSERT_EQ(entries.size(), 1u) << length;
    EXPECT_EQ(entries[0].headword, "a");
  }
  // A file without a heap range gives an empty list, not an error.
  EXPECT_TRUE(AppleEntryMarkup::scanEntries(codec::MemoryByteSource(Bytes{}), std::nullopt, false).empty());
}

}  // namespace
}  // namespace tarnwick::apple
