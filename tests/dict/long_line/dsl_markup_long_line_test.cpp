// A multi-MiB article line that must be read by grapheme clusters (a combining mark follows
// its markup) is parsed with memory that does not grow with the number of clusters: the heap
// this test program uses is counted, and the reading may take little more than the text it
// copies into its runs. A reading that listed every cluster of the line first would need
// about 24 bytes per cluster on top.
//
// Its own program: it replaces the global operator new and delete to count the bytes in use.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "dict/dsl_markup_parser.h"
#include "dict/dsl_markup_parser_internal.h"

namespace {

std::atomic<std::size_t> inUse{0};
std::atomic<std::size_t> peak{0};
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* counted(std::size_t size) {
  void* block = std::malloc(size + kHeader);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  const std::size_t now = inUse.fetch_add(size) + size;
  std::size_t seen = peak.load();
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
  return static_cast<char*>(block) + kHeader;
}

void release(void* p) noexcept {
  if (p == nullptr) return;
  char* block = static_cast<char*>(p) - kHeader;
  inUse.fetch_sub(*reinterpret_cast<std::size_t*>(block));
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace tarnwick::dict {
namespace {

TEST(DSLMarkupLongLine, GraphemeReadingOfAMultiMebibyteLineStaysSmall) {
  // "é" written as e + combining acute, then a space: two clusters per four bytes.
  std::string letters;
  while (letters.size() < (4u << 20)) letters += "e\xCC\x81 ";
  const std::string line = "[m2][b]" + letters + "[/b] <<ref\xCC\x81>>\n[i]x\xCC\x81[/i]";
  ASSERT_FALSE(DSLMarkupParser::internal::isPlainLine(line.substr(0, line.find('\n'))));

  const std::size_t before = inUse.load();
  peak.store(before);
  const std::vector<DSLParagraph> paragraphs = DSLMarkupParser::parse(line);
  const std::size_t used = peak.load() - before;

  ASSERT_EQ(paragraphs.size(), 2u);
  EXPECT_EQ(paragraphs[0].indent, 2);
  ASSERT_EQ(paragraphs[0].runs.size(), 3u);
  EXPECT_EQ(paragraphs[0].runs[0].text, letters);
  EXPECT_EQ(paragraphs[0].runs[0].styles, DSLRun::Styles::bold);
  EXPECT_EQ(paragraphs[0].runs[1].text, " ");
  EXPECT_EQ(paragraphs[0].runs[2].crossReference, "ref\xCC\x81");
  ASSERT_EQ(paragraphs[1].runs.size(), 1u);
  EXPECT_EQ(paragraphs[1].runs[0].text, "x\xCC\x81");
  EXPECT_EQ(paragraphs[1].runs[0].styles, DSLRun::Styles::italic);

  // The runs hold one copy of the text; allow as much again for buffers on the way.
  EXPECT_LT(used, 2 * line.size()) << "peak heap during the parse: " << used << " bytes for a line of "
                                   << line.size();
  // The reference reading gives the same paragraphs.
  EXPECT_EQ(DSLMarkupParser::internal::parseWithGraphemes(line), paragraphs);
}

}  // namespace
}  // namespace tarnwick::dict
