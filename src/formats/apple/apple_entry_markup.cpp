/*
 * Turns the text of Apple dictionary entries into HTML and can collect entries straight from a
 * heap without an index. scanEntries steps from section to section, loads and if needed inflates
 * the payload, decodes it as UTF-8 and lets findEntryElement cut out one element after another.
 * The title attribute becomes the headword, and entryToHTML strips the element in two passes.
 * Searches run on bytes, while the helpers at the top judge neighbouring characters as whole code
 * points.
 */
#include "formats/apple/apple_entry_markup.h"

#include "base/error.h"
#include "codec/gzip.h"
#include "codec/gzip_member.h"
#include "formats/common/xml_text.h"
#include "text/decode.h"
#include "text/unicode.h"

namespace tarnwick::apple::AppleEntryMarkup {
namespace {

constexpr std::string_view kEntryOpen = "<d:entry";
constexpr std::string_view kEntryClose = "</d:entry>";

// Continuation bytes and impossible lead bytes count as one byte long, so a walk over damaged
// UTF-8 still moves forward.
std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

// The code point starting at `at` and its byte length.
std::pair<char32_t, std::size_t> codePointAt(std::string_view text, std::size_t at) {
  // `at` must lie inside the text. The length is clipped to what is left, so a sequence cut off at
  // the end is not read past it.
  const std::size_t n = std::min(sequenceLength(static_cast<unsigned char>(text[at])), text.size() - at);
  if (n == 1) return {static_cast<unsigned char>(text[at]), 1};
  const std::u32string cps = text::toCodePoints(text.substr(at, n));
  return {cps.empty() ? U'\uFFFD' : cps.front(), n};
}

// The code point ending just before `end` and its byte length.
std::pair<char32_t, std::size_t> codePointBefore(std::string_view text, std::size_t end) {
  // `end` must be above 0. At most three continuation bytes are stepped over, because a UTF-8
  // sequence has four bytes at most.
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  const auto [cp, n] = codePointAt(text, start);
  // The forward decode must end exactly at `end`. With a stray continuation byte after a space it
  // yields the one-byte space and stops short, so the byte is reported as U+FFFD and not mistaken
  // for white space.
  if (start + n != end) return {U'\uFFFD', 1};
  return {cp, n};
}

bool isWordCharacter(char32_t cp) {
  if (cp < 0x80) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '_';
  }
  return text::isLetter(cp) || text::isNumber(cp);
}

// Removes every "<d:…>" and "</d:…>" tag.
std::string removeNamespaceTags(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t lt = text.find('<', at);
    if (lt == std::string_view::npos) break;
    const std::size_t name = (lt + 1 < text.size() && text[lt + 1] == '/') ? lt + 2 : lt + 1;
    if (text.substr(name, 2) != "d:") {
      // Copies up to and including the "<" but not the rest of the tag, so a "<d:" that follows
      // directly is still found.
      out.append(text.substr(at, lt + 1 - at));
      at = lt + 1;
      continue;
    }
    const std::size_t gt = text.find('>', name + 2);
    if (gt == std::string_view::npos) break;  // no later tag can close either
    // Keeps the text before the tag and resumes after its ">": "a<d:x>b</d:x>c" becomes "abc".
    out.append(text.substr(at, lt - at));
    at = gt + 1;
  }
  out.append(text.substr(at));
  return out;
}

// The end of a namespace declaration's name and value starting at `at` (just after "xmlns"),
// or nothing when the text there is not one.
std::optional<std::size_t> declarationEnd(std::string_view text, std::size_t at) {
  auto skipSpace = [&](std::size_t p) {
    while (p < text.size()) {
      const auto [cp, n] = codePointAt(text, p);
      if (!text::isWhiteSpace(cp)) break;
      p += n;
    }
    return p;
  };
  if (at < text.size() && text[at] == ':') {
    std::size_t p = at + 1;
    while (p < text.size()) {
      const auto [cp, n] = codePointAt(text, p);
      if (!isWordCharacter(cp) && cp != '-') break;
      p += n;
    }
    // A colon must be followed by a prefix, so "xmlns:=" is not taken for a declaration.
    if (p == at + 1) return std::nullopt;
    at = p;
  }
  at = skipSpace(at);
  if (at >= text.size() || text[at] != '=') return std::nullopt;
  at = skipSpace(at + 1);
  if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return std::nullopt;
  // The value ends at the same kind of quote that opened it; the other kind may occur inside.
  const std::size_t close = text.find(text[at], at + 1);
  if (close == std::string_view::npos) return std::nullopt;
  // For xmlns:d="u" at offset 0, `at` comes in as 5, the closing quote is at 10 and the result is
  // 11.
  return close + 1;
}

// Removes every namespace declaration together with the white space before it.
std::string removeNamespaceDeclarations(std::string text) {
  if (text.find("xmlns") == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  const std::string_view view(text);
  // `copied` is the end of the input already written or dropped, `search` the place of the next
  // lookup. They differ because a rejected match moves `search` on by one byte but leaves its text
  // to be copied later.
  std::size_t copied = 0;
  std::size_t search = 0;
  for (std::size_t found; (found = view.find("xmlns", search)) != std::string_view::npos;) {
    search = found + 1;
    std::size_t spaceStart = found;
    // Stopping at `copied` keeps a declaration from reaching back into text that has already been
    // handled.
    while (spaceStart > copied) {
      const auto [cp, n] = codePointBefore(view, spaceStart);
      if (!text::isWhiteSpace(cp)) break;
      spaceStart -= n;
    }
    // Without white space before it the match may be the tail of a longer name, as in "myxmlns",
    // so it stays.
    if (spaceStart == found) continue;
    const auto end = declarationEnd(view, found + 5);
    if (!end) continue;
    // Writes what lies before the white space and drops the rest up to the closing quote: <p
    // xmlns="u" id="1"> becomes <p id="1">.
    out.append(view.substr(copied, spaceStart - copied));
    copied = *end;
    search = *end;
  }
  out.append(view.substr(copied));
  return out;
}

}  // namespace

std::string entryToHTML(std::string_view entry) {
  std::string html = "<div class=\"apple_entry\">";
  // Declarations inside a removed "d:" tag vanish with it, so the second pass deals with those on
  // the elements that remain.
  html += removeNamespaceDeclarations(removeNamespaceTags(entry));
  html += "</div>";
  return html;
}

std::optional<ElementSpan> findEntryElement(std::string_view text, std::size_t from) {
  for (std::size_t start = text.find(kEntryOpen, from); start != std::string_view::npos;
       start = text.find(kEntryOpen, start + 1)) {
    const std::size_t after = start + kEntryOpen.size();
    // The name must end here, otherwise "<d:entryList" would pass for an entry.
    if (after < text.size() && isWordCharacter(codePointAt(text, after).first)) continue;
    const std::size_t gt = text.find('>', after);
    if (gt == std::string_view::npos) return std::nullopt;
    const std::size_t close = text.find(kEntryClose, gt + 1);
    // Giving up is right here, because a later start would need a closing tag that lies even
    // further on.
    if (close == std::string_view::npos) return std::nullopt;
    return ElementSpan{start, close + kEntryClose.size() - start};
  }
  return std::nullopt;
}

std::vector<ScannedEntry> scanEntries(const codec::ByteSource& body, std::optional<HeapRange> range,
                                      bool compressed, std::stop_token stop, std::uint64_t* bombs) {
  std::vector<ScannedEntry> entries;
  if (!range) return entries;
  std::uint64_t kept = 0;
  // What is kept may be at most what the heap's bytes can plausibly hold as text (a few megabytes
  // of sections can inflate to gigabytes of entries); the rest is left out.
  const std::uint64_t keepAtMost = std::min<std::uint64_t>(
      kMaxScannedBytes, compressed ? codec::Gzip::plausibleTextSize(static_cast<std::uint64_t>(range->end - range->first))
                                   : kMaxScannedBytes);
  auto u32At = [&](std::uint64_t offset) -> std::optional<std::uint32_t> {
    std::uint8_t b[4];
    if (!codec::fits(offset, 4, body.size()) || !body.readAt(offset, b)) return std::nullopt;
    return codec::readU32LE(codec::ByteView(b, 4), 0);
  };
  // Section addresses count from file offset 64. With a = 4 the section length is at 68 and the
  // payload length at 72; a stored payload starts at 76, a compressed one at 80, after four more
  // bytes.
  for (auto a = static_cast<std::uint64_t>(range->first); a < static_cast<std::uint64_t>(range->end);) {
    base::throwIfStopped(stop);
    const auto sectionLength = u32At(64 + a);
    // `a` is below the range's end here, so the subtraction cannot wrap. Refusing a length of 0
    // also rejects a zeroed section header.
    if (!sectionLength || *sectionLength < 1 || *sectionLength > static_cast<std::uint64_t>(range->end) - a)
      break;
    const std::uint64_t next = a + 4 + *sectionLength;
    const auto payloadLength = u32At(68 + a);
    std::optional<codec::Bytes> payload;
    // A compressed payload length includes the four bytes before the stream, so values below 4
    // would wrap in the subtraction further down.
    if (payloadLength && (!compressed || *payloadLength > 3)) {
      const std::uint64_t start = compressed ? 76 + a : 72 + a;
      const std::uint64_t length = compressed ? *payloadLength - 4 : *payloadLength;
      payload = body.read(start, length);
      // A section inflating past what its own bytes plausibly hold is a decompression bomb: skipped
      // once one byte past that bound has come out.
      if (payload && compressed) {
        const std::uint64_t bound = std::min(kMaxSectionBytes, codec::Gzip::plausibleTextSize(length));
        payload = codec::Gzip::inflateZlibPrefix(codec::view(*payload), bound + 1, kMaxSectionBytes);
        if (payload && payload->size() > bound) {
          payload.reset();
          if (bombs != nullptr) ++*bombs;
        }
      }
    }
    // Moving on before the payload is checked lets the walk pass a section that gave nothing.
    a = next;
    if (!payload) continue;

    const std::string text = text::decodeUtf8Lenient(codec::view(*payload));
    for (auto element = findEntryElement(text, 0); element;
         element = findEntryElement(text, element->offset + element->length)) {
      const std::string_view match = std::string_view(text).substr(element->offset, element->length);
      // findEntryElement has already found a ">" in the match, so the opening tag is complete.
      const std::string_view tag = match.substr(0, match.find('>') + 1);
      const auto title = common::XmlText::attribute(tag, "d:title");
      if (!title) continue;
      ScannedEntry entry{common::XmlText::decodeEntities(*title), entryToHTML(match)};
      kept += entry.headword.size() + entry.html.size();
      // The entry that crosses the limit is left out and the scan ends with those before it.
      // Headwords count towards the limit as well as HTML.
      if (kept > keepAtMost) return entries;
      entries.push_back(std::move(entry));
    }
  }
  return entries;
}

}  // namespace tarnwick::apple::AppleEntryMarkup
