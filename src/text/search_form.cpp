/*
 * Turns text into the code points that find compares, one grapheme cluster at a time, and for the
 * full form records where each cluster came from. Both public functions go through the same
 * builder, so a query and a text given the same foldCase value are transformed alike; mixing
 * values would make equal text differ. ASCII is handled by hand and the rest by ICU, with repeated
 * clusters served from a per-call cache.
 */
#include "text/search_form.h"

#include <limits>
#include <stdexcept>
#include <unordered_map>

#include <unicode/unistr.h>

#include "text/icu_bridge.h"
#include "text/unicode.h"

namespace tarnwick::text {

namespace {

// The comparison form of one character, appended to `out`.
void appendCharacterForm(std::string_view cluster, bool foldCase, std::u32string& out) {
  if (cluster.size() == 1 && static_cast<unsigned char>(cluster[0]) < 0x80) {
    char32_t c = static_cast<unsigned char>(cluster[0]);
    if (foldCase && c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
    out.push_back(c);
    return;
  }
  // Reused between calls on the same thread to save allocations; both are overwritten before being
  // read.
  thread_local icu::UnicodeString work;
  thread_local icu::UnicodeString decomposed;
  detail::assignUtf8(work, cluster);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2& nfd = detail::nfdNormalizer();
  nfd.normalize(work, decomposed, status);
  if (foldCase) {
    decomposed.foldCase(U_FOLD_CASE_DEFAULT);
    // Folding can yield composed characters, so the result is decomposed again; the swap puts it
    // where the loop below reads. "É" goes to E + U+0301, then to e + U+0301.
    nfd.normalize(decomposed, work, status);
    decomposed.swap(work);
  }
  if (U_FAILURE(status)) throw std::runtime_error("NFD normalisation failed");
  for (int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    out.push_back(static_cast<char32_t>(c));
    i += U16_LENGTH(c);
  }
}

// Walks the characters of `utf8`, appending each one's form; `onCharacter(start, formBegin)`
// is told where each character begins. Repeated characters (most of a text in any one script)
// are taken from a small cache instead of ICU.
template <typename OnCharacter>
void buildForm(std::string_view utf8, bool foldCase, std::u32string& out, OnCharacter onCharacter) {
  constexpr std::size_t kCacheLimit = 4096;
  // The keys are views into `utf8`, so the cache must not outlive the call. Entries hold for one
  // foldCase value only. Once full it takes no more, and new clusters are computed each time.
  std::unordered_map<std::string_view, std::u32string> cache;
  forEachGrapheme(utf8, [&](std::string_view cluster) {
    // Relies on each cluster being a view into `utf8` itself, not a copy.
    const std::size_t start = static_cast<std::size_t>(cluster.data() - utf8.data());
    const std::size_t formBegin = out.size();
    if (cluster.size() == 1) {
      appendCharacterForm(cluster, foldCase, out);
    } else if (auto hit = cache.find(cluster); hit != cache.end()) {
      out += hit->second;
    } else {
      appendCharacterForm(cluster, foldCase, out);
      if (cache.size() < kCacheLimit) cache.emplace(cluster, out.substr(formBegin));
    }
    onCharacter(start, formBegin);
    return true;
  });
}

}  // namespace

SearchForm searchForm(std::string_view utf8, bool foldCase) {
  // Character indexes are stored as 32-bit values; a text has no more characters than bytes, so
  // this bound keeps them in range.
  if (utf8.size() >= std::numeric_limits<std::uint32_t>::max()) throw std::length_error("text too long to search");
  SearchForm form;
  form.chars.reserve(utf8.size());
  form.characterOf.reserve(utf8.size());
  std::uint32_t index = 0;
  buildForm(utf8, foldCase, form.chars, [&](std::size_t start, std::size_t) {
    form.characterStart.push_back(start);
    // Fills in the index for every code point just added. Folded "ßa" gives chars s, s, a with
    // characterOf 0, 0, 1 and characterStart 0, 2, then the closing 3.
    form.characterOf.resize(form.chars.size(), index);
    ++index;
  });
  // The closing entry is what byteOffset() returns for the end position; empty text has just this
  // one, 0.
  form.characterStart.push_back(utf8.size());
  return form;
}

std::u32string searchChars(std::string_view utf8, bool foldCase) {
  std::u32string out;
  buildForm(utf8, foldCase, out, [](std::size_t, std::size_t) {});
  return out;
}

}  // namespace tarnwick::text
