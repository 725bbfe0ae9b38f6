// Writes LSD dictionaries for tests and benchmarks, from the format's published description
// (file header, title fields, coding tables, 512-byte index pages, Huffman-coded articles).
//
// The Huffman codes are canonical: code lengths from symbol frequencies, code-length pairs stored
// in ascending length order, codes assigned in that order. Nothing here uses the reader's code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::testing::lsd {

// Bit fields most-significant bit first, and whole bytes.
class BitWriter {
 public:
  void put(std::uint64_t value, int bits);
  void putByte(std::uint8_t byte) { put(byte, 8); }
  void putU16LE(std::uint16_t value);
  void putU32LE(std::uint32_t value);
  // UTF-16 code units as two bytes each.
  void putUnits(const std::u16string& units, bool bigEndian);
  void append(const BitWriter& other);
  // Pads the last byte with zero bits.
  void alignToByte();
  std::uint64_t bitCount() const noexcept { return bits_; }
  const std::vector<std::uint8_t>& bytes() const noexcept { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint64_t bits_ = 0;
};

// A canonical prefix code over symbol indexes 0 ... n-1.
class CanonicalCode {
 public:
  CanonicalCode() = default;
  // Huffman code lengths for these frequencies (every symbol gets a code, also at frequency 0).
  static CanonicalCode fromFrequencies(const std::vector<std::uint64_t>& frequencies);
  // Given lengths (a complete code is the caller's business).
  static CanonicalCode fromLengths(std::vector<int> lengths);

  std::size_t size() const noexcept { return lengths_.size(); }
  const std::vector<int>& lengths() const noexcept { return lengths_; }
  // The code of `symbol` as a string of '0' and '1'.
  std::string codeText(std::size_t symbol) const;

  // The table: 32-bit count, 8-bit length width, then (index, length) pairs in ascending length
  // order. A one-symbol code is written as a one-entry table.
  void writeTable(BitWriter& out) const;
  // One symbol; a one-symbol code spends one zero bit.
  void put(BitWriter& out, std::size_t symbol) const;

 private:
  std::vector<int> lengths_;
  std::vector<std::uint64_t> codes_;
};

// A symbol table: 32-bit count, 8-bit width, the values.
void writeSymbols(BitWriter& out, const std::vector<std::uint32_t>& symbols);

// The coding-table block.
struct CodingTables {
  std::u16string prefix;
  std::vector<std::uint32_t> articleSymbols;
  std::vector<std::uint32_t> headingSymbols;
  CanonicalCode articles;
  CanonicalCode headings;
  CanonicalCode prefixLengths;
  CanonicalCode postfixLengths;
  std::uint32_t huffman1Number = 0;
  std::uint32_t huffman2Number = 2;
  void write(BitWriter& out) const;
};

// Article symbols: code units below 0x10000, runs from the shared prefix 0x10000 + (n - 3), runs
// from the article itself 0x10040 + (n - 3), for runs of n = 3 ... 66 units.
inline constexpr std::uint32_t kPrefixRun = 0x10000;
inline constexpr std::uint32_t kSelfRun = 0x10040;

// One step of an article: a symbol, and for a run the position it copies from.
struct ArticleStep {
  std::uint32_t symbol = 0;
  std::uint64_t position = 0;
};

// Writes an article of `length` units: the length (16 bits, or 0xFFFF and 32 bits) then the steps.
// `symbolIndex` maps article symbol values to indexes of `tables.articleSymbols`.
void writeArticle(BitWriter& out, const CodingTables& tables, const std::map<std::uint32_t, std::size_t>& symbolIndex,
                  std::uint64_t length, const std::vector<ArticleStep>& steps);

// Splits an article into steps: greedy longest runs (at least 3 units) from `prefix` or from the
// article's earlier units, code units otherwise.
std::vector<ArticleStep> compressArticle(const std::u16string& article, const std::u16string& prefix);

// A dictionary to write. Headings use a small notation: text inside {braces} is shown but not
// sorted; a backslash makes the next character literal. The sorted headword is the heading
// without its braced parts and without the escaping backslashes.
struct Entry {
  std::string heading;  // UTF-8, notation above
  std::string article;  // UTF-8
};

struct Options {
  std::uint32_t version = 0x152001;
  std::string name = "Test dictionary";
  std::uint16_t sourceLanguage = 1033;
  std::uint16_t targetLanguage = 1031;
  std::string prefix;          // shared text the articles copy runs from
  int nonLeafPageEvery = 0;    // a page that is not a leaf before every n-th leaf page (0: none)
  std::uint32_t checksum = 0x1234ABCD;
};

// The layout of a written file, for tests that damage one part of it.
struct Layout {
  std::uint64_t encoderOffset = 0;
  std::uint64_t pagesOffset = 0;
  std::uint64_t pageCount = 0;
  std::uint64_t articlesOffset = 0;
  std::vector<std::uint64_t> references;  // per entry, in the given order
};

// The whole file: header, title fields, coding tables, pages, articles. Entries keep their order
// on the pages; identical articles are stored once and shared.
std::vector<std::uint8_t> writeDictionary(const std::vector<Entry>& entries, const Options& options,
                                          Layout* layout = nullptr);

// The sorted headword of a heading in the notation above.
std::string sortedHeadword(const std::string& heading);

// One article of a dictd dictionary with the headword it is indexed under.
struct DictdArticle {
  std::string indexHeadword;  // as the index writes it (lower case, punctuation dropped)
  std::string article;        // the article text from the data file
};

// The articles of a dictd index (headword, base-64 offset, base-64 length per line) over the
// uncompressed data file: the lines `keep` accepts (line number from 0, headword), skipping the
// "00-database" lines.
std::vector<DictdArticle> readDictd(const std::string& index, const std::string& data,
                                    const std::function<bool(std::size_t, std::string_view)>& keep);

// UTF-8 to UTF-16 code units.
std::u16string toUnits(const std::string& utf8);

}  // namespace tarnwick::testing::lsd
