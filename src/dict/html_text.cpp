// One pass per step, each over the previous step's output, and nothing per character kept:
// an article of tens of megabytes costs a few copies of itself, not a vector of its characters.
#include "dict/html_text.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "text/fold.h"
#include "text/unicode.h"

namespace tarnwick::dict::HtmlText {
namespace {

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
    out.append(text, start, at - start);
    out.append(to);
    start = at + from.size();
  }
  if (start == 0) return;
  out.append(text, start, std::string::npos);
  text = std::move(out);
}

// Step 1 on one character (a grapheme cluster): '<' opens a tag, '>' closes it and leaves a
// space. A '<' or '>' that a combining mark joins is a character of its own, not markup.
struct TagDropper {
  std::string& out;
  bool inTag = false;

  void character(std::string_view ch) {
    if (ch.size() == 1 && ch[0] == '<') {
      inTag = true;
    } else if (ch.size() == 1 && ch[0] == '>') {
      out.push_back(' ');
      inTag = false;
    } else if (!inTag) {
      out.append(ch);
    }
  }
};

// Eight bytes at `p` as one word, in memory order.
std::uint64_t load8(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// A word whose high bit is set in each byte of `word` that equals `byte` (and possibly in a few
// bytes after one that does: only whether the result is zero is used).
std::uint64_t bytesEqual(std::uint64_t word, unsigned char byte) {
  const std::uint64_t x = word ^ (kOnes * byte);
  return (x - kOnes) & ~x & kHighs;
}

// The position of the first '<' or '>' at or after `from`; npos when none. Eight bytes at a time.
std::size_t findBracket(std::string_view s, std::size_t from) {
  std::size_t i = from;
  for (; i + 8 <= s.size(); i += 8) {
    const std::uint64_t word = load8(s.data() + i);
    if ((bytesEqual(word, '<') | bytesEqual(word, '>')) != 0) break;
  }
  for (; i < s.size(); ++i) {
    if (s[i] == '<' || s[i] == '>') return i;
  }
  return std::string_view::npos;
}

std::string dropTags(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  TagDropper dropper{out};
  // Only a non-ASCII character can join a '<' or '>' (a combining mark after it, a prepended
  // one before it). While every '<' and '>' is a character of its own, clusters never straddle
  // markup and the text is walked by bytes, copied in runs between the angle brackets; at the
  // first one that is not, the walk starts again by grapheme clusters.
  const auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
  bool bytewise = true;
  {
    std::size_t pos = 0;
    while (pos < html.size()) {
      const std::size_t at = findBracket(html, pos);
      const std::size_t runEnd = at == std::string_view::npos ? html.size() : at;
      if (!dropper.inTag) out.append(html.substr(pos, runEnd - pos));
      if (at == std::string_view::npos) break;
      if (((at > 0 && !ascii(html[at - 1])) || (at + 1 < html.size() && !ascii(html[at + 1]))) &&
          !text::isLoneAsciiCluster(html, at)) {
        bytewise = false;
        out.clear();
        dropper.inTag = false;
        break;
      }
      dropper.character(html.substr(at, 1));
      pos = at + 1;
    }
  }
  if (!bytewise) {
    text::forEachGrapheme(html, [&](std::string_view cluster) {
      dropper.character(cluster);
      return true;
    });
  }
  return out;
}

// Decodes the code point at `pos` and returns its byte length; an ill-formed sequence is read as
// U+FFFD over its maximal subpart (as ICU's UTF-8 conversion reads it), at least one byte.
std::size_t decodeAt(std::string_view s, std::size_t pos, char32_t& cp) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    cp = lead;
    return 1;
  }
  std::size_t need = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    cp = 0xFFFD;
    return 1;
  }
  std::size_t length = 1;
  for (std::size_t k = 0; k < need; ++k) {
    if (pos + length >= s.size()) {
      cp = 0xFFFD;
      return length;
    }
    const unsigned char next = byte(pos + length);
    if (next < lo || next > hi) {
      cp = 0xFFFD;
      return length;
    }
    cp = (cp << 6) | (next & 0x3F);
    ++length;
    lo = 0x80;
    hi = 0xBF;
  }
  return length;
}

bool isEntityNameByte(char c) {
  return c == '#' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isWhiteSpace(char32_t cp) {
  if (cp < 0x80) return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20;
  return text::isWhiteSpace(cp);
}

// Steps 3 and 4 in one pass: every other entity ("&name;", "&#123;") becomes a space, then every
// run of white space (the Unicode White_Space property) becomes one space. Ill-formed UTF-8
// comes out as U+FFFD.
std::string blankEntitiesAndCollapse(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  bool inSpace = false;
  const auto space = [&] {
    if (!inSpace) out.push_back(' ');
    inSpace = true;
  };
  for (std::size_t pos = 0; pos < in.size();) {
    const char c = in[pos];
    if (c == '&') {
      std::size_t end = pos + 1;
      while (end < in.size() && isEntityNameByte(in[end])) ++end;
      if (end > pos + 1 && end < in.size() && in[end] == ';') {
        space();
        pos = end + 1;
        continue;
      }
    }
    if (static_cast<unsigned char>(c) < 0x80) {
      if ((c >= 0x09 && c <= 0x0D) || c == 0x20) {
        space();
        ++pos;
        continue;
      }
      // A run of ASCII bytes that are neither white space nor '&' is copied at once, and so are
      // single spaces between such bytes (they collapse to themselves): words of eight bytes
      // with no byte below 0x20, none from 0x80, no '&' and no two spaces side by side are
      // skipped whole; the run ends before a space that is followed by more white space or by
      // nothing.
      std::size_t end = pos + 1;
      for (; end + 9 <= in.size(); end += 8) {
        const std::uint64_t word = load8(in.data() + end);
        const std::uint64_t below = (word - kOnes * 0x20) & ~word & kHighs;
        const std::uint64_t spaces = bytesEqual(word, ' ');
        const bool pairedSpace = (spaces & (spaces >> 8)) != 0 || ((spaces >> 56) != 0 && in[end + 8] == ' ');
        if ((below | (word & kHighs) | bytesEqual(word, '&')) != 0 || pairedSpace) break;
      }
      while (end < in.size()) {
        const char d = in[end];
        if (d == 0x20 && end + 1 < in.size()) {
          const char after = in[end + 1];
          if (static_cast<unsigned char>(after) < 0x80 && after != '&' && after != 0x20 && !(after >= 0x09 && after <= 0x0D)) {
            end += 2;
            continue;
          }
        }
        if (static_cast<unsigned char>(d) >= 0x80 || d == '&' || d == 0x20 || (d >= 0x09 && d <= 0x0D)) break;
        ++end;
      }
      // (The eight-byte steps may end the run on a space when the byte after it stops the run.)
      inSpace = in[end - 1] == ' ';
      out.append(in.substr(pos, end - pos));
      pos = end;
      continue;
    }
    char32_t cp;
    const std::size_t length = decodeAt(in, pos, cp);
    if (isWhiteSpace(cp)) {
      space();
    } else {
      inSpace = false;
      if (cp < 0x80)
        out.push_back(static_cast<char>(cp));
      else if (cp == 0xFFFD)
        out.append("\xEF\xBF\xBD");
      else
        out.append(in.substr(pos, length));
    }
    pos += length;
  }
  return out;
}

}  // namespace

std::string plainText(std::string_view html) {
  // 1. Drop tags; each '>' leaves a space (a lone '>' in text too).
  std::string out = dropTags(html);

  // 2. The seven entities. "&amp;" goes first: dictionaries that escape twice ("&amp;lt;")
  // then read as the character they meant, where decoding it last would leave "&lt;" for
  // step 3 to blank out.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kEntities = {{
      {"&amp;", "&"},
      {"&nbsp;", " "},
      {"&lt;", "<"},
      {"&gt;", ">"},
      {"&quot;", "\""},
      {"&#39;", "'"},
      {"&apos;", "'"},
  }};
  for (const auto& [entity, replacement] : kEntities) replaceAll(out, entity, replacement);

  // 3. and 4. Other entities become a space; white space collapses.
  out = blankEntitiesAndCollapse(out);

  // 5. Trim.
  return std::string(text::trim(out));
}

}  // namespace tarnwick::dict::HtmlText
