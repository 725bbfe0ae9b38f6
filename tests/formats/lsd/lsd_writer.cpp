/*
 * Writes complete LSD dictionaries, and the tables, articles and headings inside them, for tests
 * to read back. writeDictionary compresses the articles, builds Huffman codes from the symbol
 * counts and encodes the articles first, because headings refer to their byte offsets. It then
 * fills fixed-size pages with headings and patches the header last, once the offsets are known.
 * BitWriter collects the bits and CodingTables holds the codes shared by article and heading
 * encoding. Separate helpers turn dictd files into articles and reduce heading notation to its
 * sorted text.
 */
#include "lsd_writer.h"

#include <algorithm>
#include <bit>
#include <queue>
#include <set>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "formats/lsd/lsd_format.h"
#include "text/decode.h"

namespace tarnwick::testing::lsd {

namespace format = tarnwick::lsd;

// ---- BitWriter ----

void BitWriter::put(std::uint64_t value, int bits) {
  // Bits go out highest first into bytes that start at zero: 5 in 3 bits is 101, which makes the
  // byte 0xA0. Bits of value above the given width are dropped.
  for (int i = bits - 1; i >= 0; --i) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if ((value >> i) & 1u) bytes_.back() |= static_cast<std::uint8_t>(0x80u >> (bits_ % 8));
    ++bits_;
  }
}

void BitWriter::putU16LE(std::uint16_t value) {
  // Low byte first: 0x1234 goes out as 0x34, then 0x12.
  putByte(static_cast<std::uint8_t>(value & 0xFF));
  putByte(static_cast<std::uint8_t>(value >> 8));
}

void BitWriter::putU32LE(std::uint32_t value) {
  putU16LE(static_cast<std::uint16_t>(value & 0xFFFF));
  putU16LE(static_cast<std::uint16_t>(value >> 16));
}

void BitWriter::putUnits(const std::u16string& units, bool bigEndian) {
  for (char16_t u : units) {
    if (bigEndian) {
      put(u, 16);
    } else {
      putU16LE(u);
    }
  }
}

void BitWriter::append(const BitWriter& other) {
  std::uint64_t done = 0;
  for (std::uint8_t byte : other.bytes_) {
    // The other writer may end inside a byte. With 10 bits, the first byte gives 8 and the second
    // gives its top 2, shifted down by 6. Copying whole bytes would insert padding between the two
    // parts.
    const std::uint64_t bits = std::min<std::uint64_t>(8, other.bits_ - done);
    put(byte >> (8 - bits), static_cast<int>(bits));
    done += bits;
  }
}

// The unused bits of the last byte are already zero, so moving the count is enough. On a byte
// boundary nothing changes.
void BitWriter::alignToByte() { bits_ = bytes_.size() * 8; }

// ---- CanonicalCode ----

CanonicalCode CanonicalCode::fromFrequencies(const std::vector<std::uint64_t>& frequencies) {
  const std::size_t n = frequencies.size();
  std::vector<int> lengths(n, 0);
  // A lone symbol has no tree to take a depth from, but its table entry still needs a nonzero
  // length.
  if (n == 1) lengths[0] = 1;
  if (n >= 2) {
    // Textbook Huffman: merge the two lightest trees until one is left; a leaf's depth is its length.
    struct Item {
      std::uint64_t weight;
      std::size_t node;
      // Equal weights are ordered by node number, so the same frequencies give the same lengths on
      // each run.
      bool operator>(const Item& o) const { return weight != o.weight ? weight > o.weight : node > o.node; }
    };
    // Leaves are nodes 0 to n - 1 and the n - 1 merged nodes follow, with the root last.
    std::vector<std::size_t> parent(2 * n - 1, 0);
    std::priority_queue<Item, std::vector<Item>, std::greater<>> heap;
    // Symbols with frequency 0 enter the heap too and get a code. writeDictionary needs this for
    // heading lengths that its counting pass did not meet.
    for (std::size_t i = 0; i < n; ++i) heap.push({frequencies[i], i});
    std::size_t next = n;
    while (heap.size() > 1) {
      const Item a = heap.top();
      heap.pop();
      const Item b = heap.top();
      heap.pop();
      parent[a.node] = parent[b.node] = next;
      heap.push({a.weight + b.weight, next++});
    }
    const std::size_t root = next - 1;
    std::vector<int> depth(2 * n - 1, 0);
    // A parent is numbered higher than its children, so going down from the root finds each
    // parent's depth ready. Frequencies 1, 1, 2 merge leaves 0 and 1 into node 3, then leaf 2 with
    // node 3 into root 4, giving depths 2, 2, 1.
    for (std::size_t node = root; node-- > 0;) depth[node] = depth[parent[node]] + 1;
    for (std::size_t i = 0; i < n; ++i) lengths[i] = depth[i];
  }
  return fromLengths(std::move(lengths));
}

CanonicalCode CanonicalCode::fromLengths(std::vector<int> lengths) {
  CanonicalCode code;
  code.lengths_ = std::move(lengths);
  code.codes_.assign(code.lengths_.size(), 0);
  std::vector<std::size_t> order(code.lengths_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return code.lengths_[a] < code.lengths_[b]; });
  std::uint64_t next = 0;
  int previous = order.empty() ? 0 : code.lengths_[order.front()];
  for (std::size_t symbol : order) {
    // When the length grows, the next code gets zeros appended. Lengths 2, 1, 2 give symbol 1 the
    // code 0, then symbol 0 gets 10 and symbol 2 gets 11. The lengths themselves are not checked
    // for fitting into one tree.
    next <<= (code.lengths_[symbol] - previous);
    previous = code.lengths_[symbol];
    code.codes_[symbol] = next++;
  }
  return code;
}

std::string CanonicalCode::codeText(std::size_t symbol) const {
  std::string text;
  for (int i = lengths_[symbol] - 1; i >= 0; --i) text.push_back(((codes_[symbol] >> i) & 1u) ? '1' : '0');
  return text;
}

void CanonicalCode::writeTable(BitWriter& out) const {
  const std::size_t count = lengths_.size();
  // An empty code has no longest length to look up; 1 keeps the width field valid.
  const int maxLength = count == 0 ? 1 : *std::max_element(lengths_.begin(), lengths_.end());
  const int lenBits = std::max(1, static_cast<int>(std::bit_width(static_cast<unsigned>(maxLength))));
  const int idxBits = std::max(1, static_cast<int>(std::bit_width(count)));
  out.put(count, 32);
  out.put(static_cast<std::uint64_t>(lenBits), 8);
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  // Must be the same order as in fromLengths. The table stores lengths without codes, and the
  // reader places leaves leftmost in stored order, so another order would give it different codes.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lengths_[a] < lengths_[b]; });
  for (std::size_t symbol : order) {
    out.put(symbol, idxBits);
    out.put(static_cast<std::uint64_t>(lengths_[symbol]), lenBits);
  }
}

void CanonicalCode::put(BitWriter& out, std::size_t symbol) const {
  // Whatever length a lone symbol was given, it is written as one bit, which is what the reader
  // consumes for a table with one entry.
  if (lengths_.size() == 1) {
    out.put(0, 1);
    return;
  }
  out.put(codes_.at(symbol), lengths_[symbol]);
}

void writeSymbols(BitWriter& out, const std::vector<std::uint32_t>& symbols) {
  const std::uint32_t largest = symbols.empty() ? 0 : *std::max_element(symbols.begin(), symbols.end());
  // An empty list, or one holding just 0, still gets a width of 1.
  const int width = std::max(1, static_cast<int>(std::bit_width(largest)));
  out.put(symbols.size(), 32);
  out.put(static_cast<std::uint64_t>(width), 8);
  for (std::uint32_t s : symbols) out.put(s, width);
}

void CodingTables::write(BitWriter& out) const {
  // The blocks follow each other without padding, so a change in the order or width of one of them
  // shifts everything after it.
  out.put(prefix.size(), 32);
  out.putUnits(prefix, true);
  writeSymbols(out, articleSymbols);
  writeSymbols(out, headingSymbols);
  articles.writeTable(out);
  headings.writeTable(out);
  prefixLengths.writeTable(out);
  postfixLengths.writeTable(out);
  out.put(huffman1Number, 32);
  out.put(huffman2Number, 32);
}

// ---- articles ----

void writeArticle(BitWriter& out, const CodingTables& tables, const std::map<std::uint32_t, std::size_t>& symbolIndex,
                  std::uint64_t length, const std::vector<ArticleStep>& steps) {
  // 0xFFFF in the short field announces the 32-bit length, so a length of exactly 0xFFFF has to
  // take the long form too.
  if (length >= 0xFFFF) {
    out.put(0xFFFF, 16);
    out.put(length, 32);
  } else {
    out.put(length, 16);
  }
  // Position widths depend on the whole article's length and on the prefix's length, not on how
  // much has been written. An article of 6 units uses 3 bits and a prefix of 10 units uses 4.
  const int lenBits = std::max(1, static_cast<int>(std::bit_width(length)));
  const int preBits = std::max(1, static_cast<int>(std::bit_width(tables.prefix.size())));
  for (const auto& step : steps) {
    tables.articles.put(out, symbolIndex.at(step.symbol));
    // Self-run symbols also satisfy the kPrefixRun test, so they have to be tested first or their
    // positions would get the wrong width.
    if (step.symbol >= kSelfRun) {
      out.put(step.position, lenBits);
    } else if (step.symbol >= kPrefixRun) {
      out.put(step.position, preBits);
    }
  }
}

namespace {

std::uint64_t trigramKey(const std::u16string& s, std::size_t at) {
  // Three 16-bit units fill 48 bits, so different trigrams have different keys. The caller must
  // make sure that at + 2 is inside the string.
  return (static_cast<std::uint64_t>(s[at]) << 32) | (static_cast<std::uint64_t>(s[at + 1]) << 16) | s[at + 2];
}

// Run symbols store the length minus 3, so 66 gives the highest offset, 63.
constexpr std::size_t kLongestRun = 66;

std::size_t matchLength(const std::u16string& a, std::size_t from, const std::u16string& b, std::size_t at,
                        std::size_t limit) {
  std::size_t n = 0;
  while (n < limit && from + n < a.size() && at + n < b.size() && a[from + n] == b[at + n]) ++n;
  return n;
}

// The prefix's trigram positions, built once per prefix text.
struct PrefixIndex {
  // Not owned: the prefix text must outlive the index.
  const std::u16string* prefix = nullptr;
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> positions;
};

std::vector<ArticleStep> compress(const std::u16string& article, const PrefixIndex& index) {
  std::vector<ArticleStep> steps;
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> seen;
  const std::u16string& prefix = *index.prefix;
  std::size_t j = 0;
  // Positions inside a copied run are recorded as well, so that a later run can start anywhere in
  // the text before it.
  const auto remember = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
      if (k + 2 < article.size()) seen[trigramKey(article, k)].push_back(k);
    }
  };
  while (j < article.size()) {
    std::size_t bestLength = 0;
    ArticleStep best;
    if (j + 2 < article.size()) {
      const auto key = trigramKey(article, j);
      if (auto it = index.positions.find(key); it != index.positions.end()) {
        for (std::size_t p : it->second) {
          const std::size_t n = matchLength(prefix, p, article, j, kLongestRun);
          // A strict comparison lets the first candidate win a tie, so a prefix run is preferred
          // to a self run of the same length.
          if (n > bestLength) {
            bestLength = n;
            best = {kPrefixRun + static_cast<std::uint32_t>(n - 3), p};
          }
        }
      }
      if (auto it = seen.find(key); it != seen.end()) {
        const auto& list = it->second;
        // Looks at no more than the 16 latest positions, newest first, which limits the work on
        // repetitive text.
        for (std::size_t c = list.size(); c-- > 0 && list.size() - c <= 16;) {
          const std::size_t p = list[c];
          // The run may only copy units that exist before it starts.
          const std::size_t n = matchLength(article, p, article, j, std::min(kLongestRun, j - p));
          if (n > bestLength) {
            bestLength = n;
            best = {kSelfRun + static_cast<std::uint32_t>(n - 3), p};
          }
        }
      }
    }
    if (bestLength >= 3) {
      steps.push_back(best);
      remember(j, j + bestLength);
      j += bestLength;
    } else {
      steps.push_back({article[j], 0});
      remember(j, j + 1);
      ++j;
    }
  }
  return steps;
}

PrefixIndex indexPrefix(const std::u16string& prefix) {
  PrefixIndex index;
  index.prefix = &prefix;
  for (std::size_t k = 0; k + 2 < prefix.size(); ++k) index.positions[trigramKey(prefix, k)].push_back(k);
  return index;
}

// A heading as stored: the sorted text with escaping backslashes, and the inserted characters.
struct StoredHeading {
  std::u16string text;
  std::vector<std::pair<std::uint8_t, char16_t>> pairs;
};

bool needsEscape(char16_t c) {
  return c == u'\\' || c == u'{' || c == u'}' || c == u'(' || c == u')' || c == u'[' || c == u']' ||
         c == u'~' || c == u'@' || c == u'#' || c == u'^';
}

StoredHeading storeHeading(const std::string& heading) {
  const std::u16string units = toUnits(heading);
  StoredHeading stored;
  std::size_t position = 0;  // every character and escaping backslash counts
  bool unsorted = false;
  for (std::size_t k = 0; k < units.size(); ++k) {
    char16_t c = units[k];
    if (c == u'{' ) { unsorted = true; continue; }
    if (c == u'}') { unsorted = false; continue; }
    // A backslash makes the next unit literal, so an escaped brace does not switch the unsorted
    // state. One at the very end stands for itself.
    if (c == u'\\' && k + 1 < units.size()) c = units[++k];
    if (unsorted) {
      if (c == u'\\') throw std::invalid_argument("an unsorted backslash cannot be written");
      // A pair's position and the number of pairs are each stored in 8 bits.
      if (position > 255 || stored.pairs.size() == 255) throw std::invalid_argument("inserted character out of reach");
      stored.pairs.emplace_back(static_cast<std::uint8_t>(position), c);
      // Inserted characters count as positions too: "a{-}b" stores the text "ab" and the pair (1,
      // '-'), and b is then at position 2.
      ++position;
    } else {
      if (needsEscape(c)) {
        stored.text.push_back(u'\\');
        ++position;
      }
      stored.text.push_back(c);
      ++position;
    }
  }
  return stored;
}

std::size_t sharedLength(const std::u16string& a, const std::u16string& b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

void writeReference(BitWriter& out, std::uint64_t reference, std::uint32_t huffmanNumber) {
  const int width = static_cast<int>(std::bit_width(huffmanNumber));
  // Short references stay below binary 11 followed by zeros, so a leading 11 can mark the 32-bit
  // form. For the number 1000 the width is 10 and the limit is 3 << 8 = 768: 600 takes 10 bits and
  // 800 takes 2 + 32.
  if (reference < (std::uint64_t{3} << (width - 2))) {
    out.put(reference, width);
  } else {
    out.put(3, 2);
    out.put(reference, 32);
  }
}

void writeHeading(BitWriter& out, const CodingTables& tables, const std::map<char16_t, std::size_t>& headingIndex,
                  const StoredHeading& heading, std::size_t shared, std::uint64_t reference) {
  // The shared length must not exceed this heading's text, or the unsigned subtraction wraps.
  const std::size_t added = heading.text.size() - shared;
  tables.prefixLengths.put(out, shared);
  tables.postfixLengths.put(out, added);
  for (std::size_t k = shared; k < heading.text.size(); ++k) tables.headings.put(out, headingIndex.at(heading.text[k]));
  writeReference(out, reference, tables.huffman2Number);
  // One flag bit tells whether a pair list follows, so a heading without inserted characters does
  // not spend a count byte.
  if (heading.pairs.empty()) {
    out.put(0, 1);
  } else {
    out.put(1, 1);
    out.put(heading.pairs.size(), 8);
    for (const auto& [position, chr] : heading.pairs) {
      out.put(position, 8);
      out.put(chr, 16);
    }
  }
}

void writePage(std::vector<std::uint8_t>& file, bool leaf, std::uint16_t count, std::uint16_t number,
               const BitWriter& body) {
  BitWriter page;
  page.put(leaf ? 1 : 0, 1);
  page.put(number, 16);                     // fields the reader does not use
  page.put(leaf ? 0xFFFFu : number + 1u, 16);
  page.put(0, 16);
  page.put(0x5A5A, 16);
  page.put(count, 16);
  // One flag bit and five 16-bit fields make 81 bits, which alignment rounds up to 11 bytes.
  // bodyBits in writeDictionary subtracts the same 11.
  page.alignToByte();
  page.append(body);
  if (page.bytes().size() > format::kPageSize) throw std::logic_error("page overflow");
  std::vector<std::uint8_t> bytes = page.bytes();
  // Padding to the full size puts page n at n times kPageSize from the first page.
  bytes.resize(format::kPageSize, 0);
  file.insert(file.end(), bytes.begin(), bytes.end());
}

void putU32At(std::vector<std::uint8_t>& file, std::uint64_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void putU16At(std::vector<std::uint8_t>& file, std::uint64_t at, std::uint16_t value) {
  file[at] = static_cast<std::uint8_t>(value & 0xFF);
  file[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

std::vector<ArticleStep> compressArticle(const std::u16string& article, const std::u16string& prefix) {
  return compress(article, indexPrefix(prefix));
}

namespace {

std::uint64_t base64Number(std::string_view digits) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::uint64_t value = 0;
  for (char c : digits) {
    const auto digit = kAlphabet.find(c);
    if (digit == std::string_view::npos) throw std::invalid_argument("bad base-64 digit in a dictd index");
    // Digits come most significant first, so "BA" is 1 * 64 + 0 = 64. An empty field gives 0.
    value = value * 64 + digit;
  }
  return value;
}

}  // namespace

std::vector<DictdArticle> readDictd(const std::string& index, const std::string& data,
                                    const std::function<bool(std::size_t, std::string_view)>& keep) {
  std::vector<DictdArticle> articles;
  std::size_t line = 0;
  std::size_t start = 0;
  while (start < index.size()) {
    std::size_t end = index.find('\n', start);
    // The last row may lack its line break.
    if (end == std::string::npos) end = index.size();
    const std::string_view row(index.data() + start, end - start);
    start = end + 1;
    const auto tab1 = row.find('\t');
    const auto tab2 = row.find('\t', tab1 + 1);
    // Rows without two tabs are skipped before the counter moves, so they do not use up a line
    // number.
    if (tab1 == std::string_view::npos || tab2 == std::string_view::npos) continue;
    const std::string_view headword = row.substr(0, tab1);
    // keep sees the 00-database rows too, and they take line numbers although they are dropped
    // next.
    if (!keep(line++, headword)) continue;
    if (headword.starts_with("00-database") || headword.starts_with("00database")) continue;
    const auto offset = base64Number(row.substr(tab1 + 1, tab2 - tab1 - 1));
    const auto length = base64Number(row.substr(tab2 + 1));
    // Subtracting the offset, already known to be in range, avoids the overflow that offset +
    // length could cause.
    if (offset > data.size() || length > data.size() - offset) throw std::out_of_range("dictd entry beyond its data");
    articles.push_back({std::string(headword), data.substr(offset, length)});
  }
  return articles;
}

std::u16string toUnits(const std::string& utf8) {
  const std::string bytes = text::encodeUtf16(utf8, text::Utf16Order::littleEndian);
  std::u16string units;
  for (std::size_t k = 0; k + 1 < bytes.size(); k += 2) {
    // Going through an unsigned byte stops sign extension, which would otherwise set the high bits
    // for bytes from 0x80 up.
    units.push_back(static_cast<char16_t>(static_cast<std::uint8_t>(bytes[k]) |
                                          (static_cast<std::uint8_t>(bytes[k + 1]) << 8)));
  }
  return units;
}

std::string sortedHeadword(const std::string& heading) {
  std::string out;
  // Reads the same notation as storeHeading, but byte by byte. This works on UTF-8 because the
  // bytes of braces and backslashes do not occur inside longer characters. "a{-}b" gives "ab".
  bool unsorted = false;
  for (std::size_t k = 0; k < heading.size(); ++k) {
    char c = heading[k];
    if (c == '{') { unsorted = true; continue; }
    if (c == '}') { unsorted = false; continue; }
    if (c == '\\' && k + 1 < heading.size()) c = heading[++k];
    if (!unsorted) out.push_back(c);
  }
  return out;
}

// Entries are written in the order given, without sorting. The layout is optional and is filled at
// the end with the offsets used, for tests that need to find or alter parts of the file.
std::vector<std::uint8_t> writeDictionary(const std::vector<Entry>& entries, const Options& options, Layout* layout) {
  CodingTables tables;
  tables.prefix = toUnits(options.prefix);
  // The index points at tables.prefix, which must therefore stay unchanged while articles are
  // compressed.
  const PrefixIndex prefixIndex = indexPrefix(tables.prefix);

  // Articles, each distinct text once.
  std::map<std::string, std::size_t> articleNumber;
  std::vector<std::u16string> articleTexts;
  std::vector<std::size_t> entryArticle;
  for (const auto& entry : entries) {
    auto [it, added] = articleNumber.emplace(entry.article, articleTexts.size());
    if (added) articleTexts.push_back(toUnits(entry.article));
    entryArticle.push_back(it->second);
  }
  std::vector<std::vector<ArticleStep>> articleSteps;
  std::map<std::uint32_t, std::uint64_t> symbolFrequency;
  for (const auto& article : articleTexts) {
    // Each article is compressed before anything is encoded, because the code depends on symbol
    // counts over the whole set.
    articleSteps.push_back(compress(article, prefixIndex));
    for (const auto& step : articleSteps.back()) ++symbolFrequency[step.symbol];
  }
  std::map<std::uint32_t, std::size_t> symbolIndex;
  std::vector<std::uint64_t> frequencies;
  for (const auto& [symbol, frequency] : symbolFrequency) {
    symbolIndex[symbol] = tables.articleSymbols.size();
    tables.articleSymbols.push_back(symbol);
    frequencies.push_back(frequency);
  }
  tables.articles = CanonicalCode::fromFrequencies(frequencies);

  BitWriter articleBits;
  std::vector<std::uint64_t> articleOffsets;
  for (std::size_t a = 0; a < articleTexts.size(); ++a) {
    // References are byte offsets from the start of the article area, so each article is aligned
    // to a byte after it is written.
    articleOffsets.push_back(articleBits.bytes().size());
    writeArticle(articleBits, tables, symbolIndex, articleTexts[a].size(), articleSteps[a]);
    articleBits.alignToByte();
  }
  tables.huffman1Number = static_cast<std::uint32_t>(articleTexts.size());
  // At least 2, so that the reference width is 2 bits or more and the shift by width - 2 in
  // writeReference is valid.
  tables.huffman2Number = static_cast<std::uint32_t>(std::max<std::size_t>(2, articleBits.bytes().size()));

  // Headings: alphabet and length codes from a first pass without page breaks.
  std::vector<StoredHeading> stored;
  std::set<char16_t> alphabet;
  std::size_t longest = 0;
  for (const auto& entry : entries) {
    stored.push_back(storeHeading(entry.heading));
    alphabet.insert(stored.back().text.begin(), stored.back().text.end());
    longest = std::max(longest, stored.back().text.size());
  }
  std::map<char16_t, std::size_t> headingIndex;
  std::vector<std::uint64_t> unitFrequency(alphabet.size(), 0);
  for (char16_t c : alphabet) {
    headingIndex[c] = tables.headingSymbols.size();
    tables.headingSymbols.push_back(c);
  }
  // One slot for each length from 0 to longest. A page break later makes a heading share nothing,
  // which gives lengths not counted here; they still have codes because zero frequencies are coded
  // too.
  std::vector<std::uint64_t> sharedFrequency(longest + 1, 0);
  std::vector<std::uint64_t> addedFrequency(longest + 1, 0);
  for (std::size_t e = 0; e < stored.size(); ++e) {
    const std::size_t shared = e == 0 ? 0 : sharedLength(stored[e - 1].text, stored[e].text);
    ++sharedFrequency[shared];
    ++addedFrequency[stored[e].text.size() - shared];
    for (std::size_t k = shared; k < stored[e].text.size(); ++k) ++unitFrequency[headingIndex[stored[e].text[k]]];
  }
  tables.headings = CanonicalCode::fromFrequencies(unitFrequency);
  tables.prefixLengths = CanonicalCode::fromFrequencies(sharedFrequency);
  tables.postfixLengths = CanonicalCode::fromFrequencies(addedFrequency);

  // Header and title fields.
  std::vector<std::uint8_t> file(format::kHeaderSize, 0);
  std::copy(format::kSignature.begin(), format::kSignature.end(), file.begin());
  BitWriter fields;
  const std::u16string name = toUnits(options.name);
  fields.putByte(static_cast<std::uint8_t>(name.size()));
  fields.putUnits(name, false);
  fields.putByte(0);
  const std::u16string shortText = u"Tarnwick";
  fields.putByte(static_cast<std::uint8_t>(shortText.size()));
  fields.putUnits(shortText, false);
  const std::u16string annotation = u"Written for tests.";
  fields.putU32LE(static_cast<std::uint32_t>(annotation.size()));
  fields.putUnits(annotation, false);
  // Fields that depend on the version: a 16-bit count of 3 with its three bytes, then four more
  // bytes for versions past the second limit.
  if (options.version > format::kBlockAfterTextsSince) {
    fields.putU16LE(3);
    fields.putByte(1);
    fields.putByte(2);
    fields.putByte(3);
  }
  if (options.version > format::kFourBytesAfterBlockSince) fields.putU32LE(0xCAFEF00D);
  // Two values no reader uses; all ones, so that a reader that took them for the 16-bit-counted
  // block of later versions would run far past the end of a small file.
  fields.putU32LE(0xFFFFFFFF);
  fields.putU32LE(0xFFFFFFFF);
  file.insert(file.end(), fields.bytes().begin(), fields.bytes().end());

  const std::uint64_t encoderOffset = file.size();
  BitWriter tableBits;
  tables.write(tableBits);
  file.insert(file.end(), tableBits.bytes().begin(), tableBits.bytes().end());

  // Pages, filled while headings fit in 512 bytes; the running text starts afresh on each page.
  const std::uint64_t pagesOffset = file.size();
  std::uint32_t pageCount = 0;
  std::uint32_t leafPages = 0;
  BitWriter body;
  std::uint16_t onPage = 0;
  const std::uint64_t bodyBits = (format::kPageSize - 11) * 8;
  const auto flush = [&](bool force) {
    // An empty page is written only when forced, which happens for a dictionary without entries:
    // the header stores pageCount - 1, so one page must exist.
    if (onPage == 0 && !force) return;
    // With a value of 2, a non-leaf page goes before leaf pages 0, 2, 4 and so on. Its count of 7
    // and its body of ones describe no real headings.
    if (options.nonLeafPageEvery > 0 && leafPages % options.nonLeafPageEvery == 0) {
      BitWriter junk;
      junk.put(0xFFFFFFFFu, 32);
      writePage(file, false, 7, static_cast<std::uint16_t>(pageCount++), junk);
    }
    writePage(file, true, onPage, static_cast<std::uint16_t>(pageCount++), body);
    ++leafPages;
    body = BitWriter();
    onPage = 0;
  };
  const std::u16string* previous = nullptr;
  for (std::size_t e = 0; e < stored.size(); ++e) {
    const std::uint64_t reference = articleOffsets[entryArticle[e]];
    BitWriter one;
    // Encoded into a separate writer first, so its size is known before the page is touched.
    writeHeading(one, tables, headingIndex, stored[e], previous ? sharedLength(*previous, stored[e].text) : 0, reference);
    if (body.bitCount() + one.bitCount() > bodyBits || onPage == 0xFFFF) {
      flush(false);
      one = BitWriter();
      // Written again in full, because the text to share starts empty on a new page. A heading too
      // big even for an empty page is not caught here; writePage throws for it.
      writeHeading(one, tables, headingIndex, stored[e], 0, reference);
    }
    body.append(one);
    ++onPage;
    // Points into stored, which no longer grows at this stage.
    previous = &stored[e].text;
  }
  flush(pageCount == 0);
  // 65,536 pages still fit, as the header holds the last page's number, 65,535, in 16 bits.
  if (pageCount > 65'536) throw std::invalid_argument("more index pages than the header can count");

  const std::uint64_t articlesOffset = file.size();
  file.insert(file.end(), articleBits.bytes().begin(), articleBits.bytes().end());
  // Without entries the article area would be empty; one zero byte keeps its offset inside the
  // file.
  if (articleBits.bytes().empty()) file.push_back(0);

  // The header was reserved as zeros and is filled in now that the table, page and article offsets
  // are known.
  putU32At(file, format::header_offset::version, options.version);
  putU32At(file, format::header_offset::checksum, options.checksum);
  putU32At(file, format::header_offset::entriesCount, static_cast<std::uint32_t>(entries.size()));
  putU32At(file, format::header_offset::annotationOffset, 0);
  putU32At(file, format::header_offset::dictionaryEncoderOffset, static_cast<std::uint32_t>(encoderOffset));
  putU32At(file, format::header_offset::articlesOffset, static_cast<std::uint32_t>(articlesOffset));
  putU32At(file, format::header_offset::pagesOffset, static_cast<std::uint32_t>(pagesOffset));
  putU16At(file, format::header_offset::lastPage, static_cast<std::uint16_t>(pageCount - 1));
  putU16At(file, format::header_offset::sourceLanguage, options.sourceLanguage);
  putU16At(file, format::header_offset::targetLanguage, options.targetLanguage);

  if (layout != nullptr) {
    layout->encoderOffset = encoderOffset;
    layout->pagesOffset = pagesOffset;
    layout->pageCount = pageCount;
    layout->articlesOffset = articlesOffset;
    layout->references.clear();
    // One reference for each entry, in input order; entries with the same article text get the
    // same offset.
    for (std::size_t e = 0; e < entries.size(); ++e) layout->references.push_back(articleOffsets[entryArticle[e]]);
  }
  return file;
}

}  // namespace tarnwick::testing::lsd
