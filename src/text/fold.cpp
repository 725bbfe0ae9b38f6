#include "text/fold.h"

#include <iterator>
#include <stdexcept>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "text/icu_bridge.h"

namespace tarnwick::text {

bool isAscii(std::string_view bytes) noexcept {
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

namespace {

std::string foldAscii(std::string_view ascii) {
  std::string out(ascii);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The Latin ligatures that default case folding leaves as they are, written out as their two
// letters: œ (French "cœur"), æ (French, Latin, Danish and Norwegian; "ae" is how it is written
// without the ligature) and the Dutch ĳ. Case folding has already made the capitals (Œ, Æ, Ĳ)
// small, and decomposing first reaches the ligature inside ǽ or ǣ. The typographic ligatures
// ﬀ ﬁ ﬂ ﬃ ﬄ ﬅ ﬆ and ß need nothing here: full case folding writes them out. Digraph letters
// (ǆ ǉ ǌ ǳ) and the medievalist letters (ꜳ, ꝏ …) are not ligatures a reader types and stay.
constexpr char16_t kLigatures[] = {u'\u0153', u'\u00E6', u'\u0133'};
constexpr const char16_t* kWrittenOut[] = {u"oe", u"ae", u"ij"};

// Removes every code point of general category Mn from `s`, in place.
void dropNonspacingMarks(icu::UnicodeString& s) {
  const int32_t length = s.length();
  char16_t* buffer = s.getBuffer(-1);  // keeps the contents
  int32_t out = 0;
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c;
    U16_NEXT(buffer, i, length, c);
    if (u_charType(c) == U_NON_SPACING_MARK) continue;
    for (int32_t k = start; k < i; ++k) buffer[out++] = buffer[k];  // out <= start: safe
  }
  s.releaseBuffer(out);
}

// Whether `s` holds one of kLigatures (single code units; æ is the lowest, so every ASCII letter
// costs one comparison).
bool holdsLigature(const icu::UnicodeString& s) {
  const char16_t* buffer = s.getBuffer();
  for (int32_t i = 0, length = s.length(); i < length; ++i) {
    const char16_t c = buffer[i];
    if (c < u'\u00E6') continue;
    if (c == kLigatures[0] || c == kLigatures[1] || c == kLigatures[2]) return true;
  }
  return false;
}

void writeOutLigatures(icu::UnicodeString& s) {
  for (std::size_t i = 0; i < std::size(kLigatures); ++i) {
    s.findAndReplace(icu::UnicodeString(kLigatures[i]), icu::UnicodeString(kWrittenOut[i]));
  }
}

}  // namespace

std::string fold(std::string_view utf8) {
  if (isAscii(utf8)) return foldAscii(utf8);
  std::string out;
  out.reserve(utf8.size());
  foldAppend(utf8, out);
  return out;
}

void foldAppend(std::string_view utf8, std::string& out) {
  if (isAscii(utf8)) {
    const std::size_t at = out.size();
    out.append(utf8);
    for (std::size_t i = at; i < out.size(); ++i) {
      const char c = out[i];
      if (c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c - 'A' + 'a');
    }
    return;
  }

  // Reused per thread so a fold allocates only its result once the buffers have grown.
  thread_local icu::UnicodeString work;
  thread_local icu::UnicodeString decomposed;

  detail::assignUtf8(work, utf8);
  work.foldCase(U_FOLD_CASE_DEFAULT);

  UErrorCode status = U_ZERO_ERROR;
  detail::nfdNormalizer().normalize(work, decomposed, status);
  if (U_FAILURE(status)) throw std::runtime_error("NFD normalisation failed");
  dropNonspacingMarks(decomposed);
  if (holdsLigature(decomposed)) writeOutLigatures(decomposed);

  detail::nfcNormalizer().normalize(decomposed, work, status);
  if (U_FAILURE(status)) throw std::runtime_error("NFC normalisation failed");

  detail::appendUtf8(out, work);
}

}  // namespace tarnwick::text
