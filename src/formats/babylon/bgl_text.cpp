/*
 * Turns the raw bytes of a dictionary definition into article HTML. processDefi finds where the
 * binary trailer starts, decodes the body before it, then walks the trailer fields for a header
 * line. Decoding goes through decodeCharsetTags, which lists the charset tags first and then
 * renders each stretch between them with the charset in force there; clean then tidies the decoded
 * text. stripDollarIndexes stands apart and works on bytes before any decoding. State lives only
 * within a call, chiefly the position that the nested reads of one TagDecoder share.
 */
#include "formats/babylon/bgl_text.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/babylon/bgl_charset.h"
#include "formats/common/xml_text.h"
#include "text/decode.h"
#include "text/unicode.h"

namespace tarnwick::babylon::BglText {

namespace {

// Bounds the recursion of TagDecoder::read, whose depth is otherwise set by the input's unclosed
// opening tags.
constexpr std::size_t kMaxTagDepth = 64;

bool isDigit(std::uint8_t b) { return b >= '0' && b <= '9'; }

std::uint8_t asciiLower(std::uint8_t b) { return (b >= 'A' && b <= 'Z') ? static_cast<std::uint8_t>(b + 32) : b; }

// White space of a byte read as the code point of the same value.
bool isSpaceByte(std::uint8_t b) { return (b >= 0x09 && b <= 0x0D) || b == 0x20 || b == 0x85 || b == 0xA0; }

// A word character of a byte read as the code point of the same value.
bool isWordByte(std::uint8_t b) {
  if (isDigit(b) || b == '_') return true;
  // Bytes above 0x7F count too: 0xE9 is tested as U+00E9, a letter, so a 'c' right after it does
  // not start an attribute.
  return text::isLetter(static_cast<char32_t>(b));
}

// `word` must be given in lower case, since only the bytes are lowered. A word that would run past
// the end does not match.
bool matchesIgnoringCase(codec::ByteView bytes, std::size_t at, std::string_view word) {
  if (!codec::fits(at, word.size(), bytes.size())) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (asciiLower(bytes[at + i]) != static_cast<std::uint8_t>(word[i])) return false;
  }
  return true;
}

// The half-open byte range of one tag, from its '<' to just past its '>'.
struct TagMatch {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool closing = false;
};

// Every <charset …> and </charset> tag, left to right, without overlap.
std::vector<TagMatch> findCharsetTags(codec::ByteView bytes) {
  std::vector<TagMatch> matches;
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    if (bytes[i] != '<') {
      ++i;
      continue;
    }
    // "<charset" takes 8 bytes, so i + 8 is the byte after the name; requiring white space there
    // keeps "<charsets>" and a bare "<charset>" as text.
    if (matchesIgnoringCase(bytes, i + 1, "charset") && i + 8 < n && isSpaceByte(bytes[i + 8])) {
      std::size_t j = i + 9;
      while (j < n && bytes[j] != '>') ++j;
      if (j == n) break;  // no '>' anywhere after: no later tag can close either
      matches.push_back({i, j + 1, false});
      i = j + 1;
      continue;
    }
    if (i + 1 < n && bytes[i + 1] == '/' && matchesIgnoringCase(bytes, i + 2, "charset")) {
      std::size_t j = i + 9;
      while (j < n && isSpaceByte(bytes[j])) ++j;
      if (j < n && bytes[j] == '>') {
        matches.push_back({i, j + 1, true});
        i = j + 1;
        continue;
      }
    }
    // A '<' that begins neither form is stepped over alone, so a tag starting at the very next
    // byte is still found.
    ++i;
  }
  return matches;
}

// The letter of the tag's c attribute (lower case), or nothing.
std::optional<char> charsetLetter(codec::ByteView tag) {
  const std::size_t n = tag.size();
  for (std::size_t k = 1; k < n; ++k) {
    // The 'c' must not follow a word character. In "<charset c=U>" the 'c' at index 1 passes this
    // test but is followed by 'h' rather than '=', so the scan goes on to index 9 and yields 'u'.
    if (asciiLower(tag[k]) != 'c' || isWordByte(tag[k - 1])) continue;
    std::size_t j = k + 1;
    while (j < n && isSpaceByte(tag[j])) ++j;
    if (j >= n || tag[j] != '=') continue;
    ++j;
    while (j < n && isSpaceByte(tag[j])) ++j;
    // The opening quote is optional and a closing one is not looked for; only the first character
    // of the value counts.
    if (j < n && (tag[j] == '"' || tag[j] == '\'')) ++j;
    if (j < n) {
      const std::uint8_t letter = asciiLower(tag[j]);
      if (letter >= 'a' && letter <= 'z') return static_cast<char>(letter);
    }
  }
  return std::nullopt;
}

// Renders the tagged bytes in one forward pass. It holds views of the bytes and of the source
// encoding's name, so both must outlive it, and one decoder serves one call of read at depth 0.
class TagDecoder {
 public:
  TagDecoder(codec::ByteView bytes, std::string_view sourceEncoding)
      : bytes_(bytes), matches_(findCharsetTags(bytes)), sourceEncoding_(sourceEncoding) {}

  // Each level renders in its own charset and returns after consuming its closing tag. cursor_ and
  // next_ are shared by all levels, so the caller resumes exactly where the nested call stopped.
  std::string read(const Charset& charset, std::size_t depth) {
    std::string out;
    while (next_ < matches_.size()) {
      const TagMatch match = matches_[next_];
      // Each stretch is decoded on its own: a character whose bytes are split by a tag is not
      // joined, and a fallback taken for one stretch does not affect the next.
      out += charset.render(bytes_.subspan(cursor_, match.begin - cursor_));
      cursor_ = match.end;
      ++next_;
      if (match.closing) {
        // A closing tag with nothing open is dropped from the text and changes no charset.
        if (depth > 0) return out;
        continue;
      }
      const Charset inner = charsetFor(charsetLetter(bytes_.subspan(match.begin, match.end - match.begin)), charset);
      // The opening tag that goes one level too deep has already been passed and is dropped.
      // Moving cursor_ and next_ to the end makes the outer levels leave their loops and append
      // nothing more.
      if (depth >= kMaxTagDepth) {
        out += charset.render(bytes_.subspan(cursor_));
        cursor_ = bytes_.size();
        next_ = matches_.size();
        return out;
      }
      out += read(inner, depth + 1);
    }
    // Reached when the tags run out. An unclosed tag therefore holds to the end of the bytes, and
    // the levels above find an empty rest.
    out += charset.render(bytes_.subspan(cursor_));
    cursor_ = bytes_.size();
    return out;
  }

 private:
  Charset charsetFor(std::optional<char> letter, const Charset& current) const {
    if (!letter) return current;
    switch (*letter) {
      case 'u': return Charset::withEncoding(BglCharset::kUtf8);
      case 'k':
      case 'e': return Charset::withEncoding(sourceEncoding_);
      case 'g': return Charset::withEncoding("gb18030");
      case 't': return Charset::unicodeHex();
      default: return current;
    }
  }

  codec::ByteView bytes_;
  std::vector<TagMatch> matches_;
  std::string_view sourceEncoding_;
  std::size_t cursor_ = 0;
  std::size_t next_ = 0;
};

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// A piece of exactly four characters ("+" may lead) spelling a 16-bit hexadecimal number.
std::optional<std::uint16_t> hexUnit(std::string_view piece) {
  // With four characters the value is at most 0xFFFF, so the final cast loses nothing. "+041"
  // gives 0x41.
  if (piece.size() != 4) return std::nullopt;
  std::size_t i = piece[0] == '+' ? 1 : 0;
  if (i == piece.size()) return std::nullopt;
  std::uint32_t value = 0;
  for (; i < piece.size(); ++i) {
    if (!isHexDigit(piece[i])) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(hexValue(piece[i]));
  }
  return static_cast<std::uint16_t>(value);
}

// Units are gathered first and decoded together, so that a surrogate pair spelled as two pieces
// becomes one character. "0041;zz;00e9" skips the malformed piece and gives bytes 41 00 E9 00, the
// text "Aé".
std::string renderUnicodeHex(codec::ByteView bytes) {
  const std::string textForm = text::decodeUtf8Lenient(bytes);
  std::string units;  // UTF-16LE bytes
  std::size_t start = 0;
  while (start <= textForm.size()) {
    std::size_t end = textForm.find(';', start);
    if (end == std::string::npos) end = textForm.size();
    if (end > start) {
      if (auto unit = hexUnit(text::trim(std::string_view(textForm).substr(start, end - start)))) {
        units.push_back(static_cast<char>(*unit & 0xFF));
        units.push_back(static_cast<char>(*unit >> 8));
      }
    }
    start = end + 1;
  }
  return text::decodeUtf16Lenient(text::asBytes(units), text::Utf16Order::littleEndian);
}

}  // namespace

std::string Charset::render(codec::ByteView bytes) const {
  if (bytes.empty()) return {};
  if (kind == Kind::unicodeHex) return renderUnicodeHex(bytes);
  return decodeWithFallback(bytes, encoding);
}

codec::Bytes stripDollarIndexes(codec::ByteView bytes) {
  codec::Bytes out;
  out.reserve(bytes.size());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    if (bytes[i] != '$') {
      out.push_back(bytes[i++]);
      continue;
    }
    // "$digits$"
    std::size_t j = i + 1;
    while (j < n && isDigit(bytes[j])) ++j;
    // The digit form is tried before the run of '$', which decides mixed cases: "$1$$" loses "$1$"
    // and keeps the last '$', while "$$1$" loses "$$" and keeps "1$".
    if (j > i + 1 && j < n && bytes[j] == '$') {
      i = j + 1;
      continue;
    }
    // a run of two or more '$'
    j = i;
    while (j < n && bytes[j] == '$') ++j;
    if (j - i >= 2) {
      i = j;
      continue;
    }
    out.push_back(bytes[i++]);
  }
  return out;
}

std::string decodeCharsetTags(codec::ByteView bytes, std::string_view defaultEncoding,
                              std::string_view sourceEncoding) {
  TagDecoder decoder(bytes, sourceEncoding);
  return decoder.read(Charset::withEncoding(defaultEncoding), 0);
}

std::string clean(std::string_view textIn, bool singleLine) {
  // The cast matters where char is signed: without it the bytes of multi-byte UTF-8 characters
  // would be negative and count as controls.
  auto isControl = [](char c) { return static_cast<unsigned char>(c) < 0x20; };
  auto isRemoved = [&](char c) { return isControl(c) && c != '\t' && c != '\n' && c != '\r'; };
  if (std::none_of(textIn.begin(), textIn.end(), isControl)) return std::string(text::trim(textIn));
  std::string out;
  out.reserve(textIn.size());
  const std::size_t n = textIn.size();
  std::size_t i = 0;
  std::string breaks;  // the CR and LF characters of one run, removed controls skipped
  while (i < n) {
    std::size_t j = i;
    while (j < n && !isControl(textIn[j])) ++j;
    out.append(textIn.substr(i, j - i));
    if (j == n) break;
    const char c = textIn[j];
    if (c == '\t') {
      out.push_back(c);
      i = j + 1;
      continue;
    }
    if (c != '\r' && c != '\n') {
      i = j + 1;  // a removed control character
      continue;
    }
    breaks.clear();
    std::size_t k = j;
    // Removed controls do not end a run, so a CR and an LF with a 0x01 between them still fold as
    // one CR LF.
    while (k < n && (textIn[k] == '\r' || textIn[k] == '\n' || isRemoved(textIn[k]))) {
      if (!isRemoved(textIn[k])) breaks.push_back(textIn[k]);
      ++k;
    }
    if (singleLine) {
      out.push_back(' ');
    } else {
      // CR LF CR LF gives two line feeds and so does CR LF LF, but LF LF LF gives one, because
      // only bare line feeds collapse together.
      for (std::size_t b = 0; b < breaks.size();) {
        if (breaks[b] == '\r') {
          b += (b + 1 < breaks.size() && breaks[b + 1] == '\n') ? 2 : 1;
        } else {
          while (b < breaks.size() && breaks[b] == '\n') ++b;
        }
        out.push_back('\n');
      }
    }
    i = k;
  }
  return std::string(text::trim(out));
}

std::optional<TrailerField> TrailerField::read(codec::ByteView definition, std::size_t at) {
  const std::size_t n = definition.size();
  if (at >= n) return std::nullopt;
  const std::uint8_t tag = definition[at];
  std::size_t begin = at + 1;
  std::uint64_t length = 0;
  auto byteAt = [&](std::size_t pos) -> std::optional<std::uint64_t> {
    if (pos >= n) return std::nullopt;
    return definition[pos];
  };
  if (tag == 0x02 || tag == 0x06) {
    length = 1;
  } else if (tag == 0x07) {
    length = 2;
  } else if (tag >= 0x40 && tag <= 0x4F) {
    // The tag itself carries the length: 0x40 means 2 bytes, 0x4F means 17.
    length = static_cast<std::uint64_t>(tag - 0x3E);
  } else if (tag == 0x13 || tag == 0x18 || tag == 0x1A) {
    const auto l = byteAt(at + 1);
    if (!l) return std::nullopt;
    length = *l;
    begin = at + 2;
  } else if (tag == 0x28) {
    const auto hi = byteAt(at + 1), lo = byteAt(at + 2);
    if (!hi || !lo) return std::nullopt;
    // High byte first: 01 02 is a length of 258.
    length = (*hi << 8) | *lo;
    begin = at + 3;
  } else if (tag == 0x50) {
    // The length byte comes after one more byte, at at + 1, which is skipped unread; tag 0x60 has
    // the same gap before its two length bytes.
    const auto l = byteAt(at + 2);
    if (!l) return std::nullopt;
    length = *l;
    begin = at + 3;
  } else if (tag == 0x60) {
    const auto hi = byteAt(at + 2), lo = byteAt(at + 3);
    if (!hi || !lo) return std::nullopt;
    length = (*hi << 8) | *lo;
    begin = at + 4;
  } else {
    return std::nullopt;
  }
  if (!codec::fits(begin, length, n)) return std::nullopt;
  return TrailerField{tag, begin, begin + static_cast<std::size_t>(length)};
}

std::string processDefi(codec::ByteView definition, std::string_view sourceEncoding,
                        std::string_view targetEncoding) {
  const std::size_t n = definition.size();
  // A trailer starts after a 0x14 byte, so nothing below the first one matters (and most
  // definitions have none).
  const void* firstMark = n == 0 ? nullptr : std::memchr(definition.data(), 0x14, n);
  const std::size_t lowest = firstMark ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(firstMark) - definition.data()) : n;
  // fields[p - lowest]: the trailer field that starts at p and belongs to a chain reaching the end.
  std::vector<std::optional<TrailerField>> fields(n - lowest + 1);
  // Valid for p from lowest to n. The slot for n stays empty, so a 0x14 as the last byte starts no
  // trailer.
  auto fieldAt = [&](std::size_t p) -> std::optional<TrailerField>& { return fields[p - lowest]; };
  std::optional<std::size_t> split;
  // Going backwards, a field's end always lies above p, so whether a chain continues from there is
  // already known and each position is read once. The lowest matching 0x14 wins. In 61 62 14 02
  // 30, the field at 3 ends at n = 5, the mark at 2 becomes the split, and the body is the first
  // two bytes.
  for (std::size_t p = n; p-- > lowest;) {
    if (definition[p] == 0x14 && fieldAt(p + 1)) split = p;
    if (auto field = TrailerField::read(definition, p)) {
      if (field->payloadEnd == n || fieldAt(field->payloadEnd)) fieldAt(p) = field;
    }
  }
  const codec::ByteView body = split ? definition.first(*split) : definition;
  const std::string bodyText = clean(decodeCharsetTags(body, targetEncoding, sourceEncoding), false);
  if (!split) return bodyText;

  std::string partOfSpeechLabel;
  std::string transcription;
  std::size_t pos = *split + 1;
  while (pos < n && fieldAt(pos)) {
    const TrailerField field = *fieldAt(pos);
    const codec::ByteView payload = definition.subspan(field.payloadBegin, field.payloadEnd - field.payloadBegin);
    if (field.tag == 0x02) {
      // Tag 0x02 has a fixed length of 1, so payload[0] exists. An unknown code leaves an earlier
      // label in place; a later known one replaces it.
      if (auto name = BglCharset::partOfSpeech(payload[0])) {
        partOfSpeechLabel = "<em class=\"bgl-pos\">" + std::string(*name) + "</em>";
      }
    } else if (field.tag == 0x18) {
      // Tags are resolved on the bytes before entities are decoded from the text, and clean comes
      // last so that it also sees the characters the entities produced.
      transcription = clean(common::XmlText::decodeEntities(decodeCharsetTags(payload, sourceEncoding, sourceEncoding)),
                            false);
    }
    // Fields with other tags add nothing, but must be stepped over to reach those behind them.
    pos = field.payloadEnd;
  }
  std::string header = partOfSpeechLabel;
  if (!transcription.empty()) {
    if (!header.empty()) header += ' ';
    header += transcription;
  }
  if (header.empty()) return bodyText;
  if (bodyText.empty()) return header;
  return header + "<br>\n" + bodyText;
}

}  // namespace tarnwick::babylon::BglText
