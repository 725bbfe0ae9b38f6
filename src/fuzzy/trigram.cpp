/*
 * Breaks text into padded three-character pieces and scores two texts by the share of pieces they
 * have in common. `of` folds the text and takes one of two routes: plain ASCII is packed into
 * integers, other text is handled as grapheme clusters. Both routes end in a sorted set without
 * duplicates, which the merge in similarity depends on.
 */
#include "fuzzy/trigram.h"

#include <algorithm>
#include <cstdint>

#include "fuzzy/characters.h"
#include "text/fold.h"
#include "text/unicode.h"

namespace tarnwick::fuzzy::Trigram {
namespace {

constexpr std::string_view kPad = " ";

// Letters and digits of ASCII text (independent of the C locale).
bool isAsciiWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isWordCharacter(std::string_view character) {
  std::size_t length = 0;
  // Only the first code point decides, so a letter followed by combining marks still counts as one
  // word character.
  const char32_t cp = detail::decodeFirst(character, length);
  return text::isLetter(cp) || text::isNumber(cp);
}

// Trigrams of one word of single-byte characters, each packed into an integer whose order is
// the byte order of the trigram (first byte most significant).
void addAsciiWord(std::string_view word, std::vector<std::uint32_t>& out) {
  std::uint32_t window = (std::uint32_t{' '} << 8) | ' ';  // the two leading spaces
  for (char c : word) {
    // The mask drops the oldest byte and keeps the last three: after "ca", adding "t" turns " ca"
    // into "cat".
    window = ((window << 8) | static_cast<unsigned char>(c)) & 0xFFFFFFu;
    out.push_back(window);
  }
  out.push_back(((window << 8) | ' ') & 0xFFFFFFu);  // the trailing space
}

// Trigrams of one word given as its characters.
void addWord(const std::vector<std::string_view>& word, Set& out) {
  const std::size_t n = word.size();
  for (std::size_t end = 0; end <= n; ++end) {
    std::string t;
    for (std::size_t k = 0; k < 3; ++k) {
      // p is a position in the padded word: 0 and 1 are the front pads, n + 2 is the pad behind. p
      // >= 2 is tested first because p - 2 would otherwise wrap around.
      const std::size_t p = end + k;
      t += (p >= 2 && p - 2 < n) ? word[p - 2] : kPad;
    }
    out.push_back(std::move(t));
  }
}

void normalise(Set& out) {
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

}  // namespace

void of(std::string_view input, Set& out) {
  out.clear();
  const std::string folded = text::fold(input);
  if (detail::isBytePerCharacter(folded)) {
    thread_local std::vector<std::uint32_t> packed;
    packed.clear();
    std::size_t i = 0;
    while (i < folded.size()) {
      if (!isAsciiWordByte(folded[i])) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < folded.size() && isAsciiWordByte(folded[j])) ++j;
      addAsciiWord(std::string_view(folded).substr(i, j - i), packed);
      i = j;
    }
    std::sort(packed.begin(), packed.end());
    packed.erase(std::unique(packed.begin(), packed.end()), packed.end());
    // The integers sort as their bytes do, so the unpacked strings are already in Set order and
    // need no normalise.
    for (std::uint32_t t : packed) {
      out.push_back({static_cast<char>(t >> 16), static_cast<char>((t >> 8) & 0xFF),
                     static_cast<char>(t & 0xFF)});
    }
    return;
  }
  thread_local std::vector<std::string_view> word;
  word.clear();
  for (std::string_view g : text::graphemes(folded)) {
    if (isWordCharacter(g)) {
      word.push_back(g);
    } else if (!word.empty()) {
      addWord(word, out);
      word.clear();
    }
  }
  if (!word.empty()) addWord(word, out);
  word.clear();  // its views point into `folded`
  normalise(out);
}

Set of(std::string_view text) {
  Set out;
  of(text, out);
  return out;
}

double similarity(const Set& a, const Set& b) {
  std::size_t shared = 0;
  auto i = a.begin();
  auto j = b.begin();
  while (i != a.end() && j != b.end()) {
    if (*i < *j) {
      ++i;
    } else if (*j < *i) {
      ++j;
    } else {
      ++shared;
      ++i;
      ++j;
    }
  }
  // "cat" and "car" have 4 trigrams each and share 2, so the union is 4 + 4 - 2 = 6 and the
  // similarity 2/6.
  const std::size_t united = a.size() + b.size() - shared;
  return united == 0 ? 0.0 : static_cast<double>(shared) / static_cast<double>(united);
}

}  // namespace tarnwick::fuzzy::Trigram
