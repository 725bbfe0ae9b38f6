// Text inside Babylon entries: index markers in headwords, charset tags that switch the code
// page for a stretch of an article, stray control bytes, and the binary trailer at the end of a
// definition (part of speech, transcription). processDefi assembles an article's HTML from a
// definition's bytes.
//
// Every operation is a pure function (no state, no cache) callable from any thread; none fails.
// Byte patterns work on the bytes themselves, one character per byte, so positions are byte
// positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codec/bytes.h"

namespace tarnwick::babylon::BglText {

// How a stretch of bytes is turned into text.
struct Charset {
  enum class Kind {
    encoding,    // text in a code page (decoded with the fallback of decodeWithFallback)
    unicodeHex,  // UTF-16 code units spelled in hexadecimal, separated by ';'
  };
  Kind kind = Kind::encoding;
  std::string encoding;  // for Kind::encoding: the IANA name

  static Charset withEncoding(std::string_view name) { return Charset{Kind::encoding, std::string(name)}; }
  static Charset unicodeHex() { return Charset{Kind::unicodeHex, {}}; }

  std::string render(codec::ByteView bytes) const;
};

// Removes "$digits$" markers and runs of two or more '$'.
codec::Bytes stripDollarIndexes(codec::ByteView bytes);

// Decodes text with <charset c=X> … </charset> tags: outside any tag in `defaultEncoding`;
// c=u UTF-8, c=k and c=e `sourceEncoding`, c=g GB 18030, c=t hexadecimal UTF-16, any other
// letter keeps the charset in force. Tags nest up to 64 levels; past that, the rest of the
// bytes is decoded in the 64th level's charset with its tags kept as text.
std::string decodeCharsetTags(codec::ByteView bytes, std::string_view defaultEncoding,
                              std::string_view sourceEncoding);

// Drops control characters other than tab, LF and CR; folds line breaks (to one space when
// `singleLine`, else CR LF, a lone CR or a run of LF to one LF); trims both ends.
std::string clean(std::string_view text, bool singleLine);

// One field of a definition's trailer: its tag and the byte range of its payload.
struct TrailerField {
  std::uint8_t tag = 0;
  std::size_t payloadBegin = 0;
  std::size_t payloadEnd = 0;

  // The field starting at `at`, or nothing when the tag is unknown or the field runs past the
  // end of `definition`.
  static std::optional<TrailerField> read(codec::ByteView definition, std::size_t at);
};

// A definition (body, then an optional trailer introduced by 0x14) to the article's HTML: the
// header line (part of speech, transcription) and the body text joined by "<br>\n".
std::string processDefi(codec::ByteView definition, std::string_view sourceEncoding,
                        std::string_view targetEncoding);

}  // namespace tarnwick::babylon::BglText
