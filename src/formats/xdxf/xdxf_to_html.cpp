/*
 * Converts an article in one scan from one '<' to the next, copying the text between tags and
 * looking element names up in fixed tables. Output goes straight to the result until a link opens;
 * from then on text and tags collect in a buffer, and the closing tag of the same kind writes the
 * whole anchor. Link targets and colours pass through checks that return nothing when they refuse
 * a value, and the converter then writes an empty target or a plain class. One link at most is
 * open at a time.
 */
#include "formats/xdxf/xdxf_to_html.h"

#include "dict/html_escape.h"

#include <array>
#include <optional>
#include <utility>

#include "formats/xdxf/xdxf_markup.h"
#include "text/unicode.h"

namespace tarnwick::xdxf::Xdxf2Html {
namespace {

struct NameClass {
  std::string_view name;
  std::string_view cssClass;
};

// Names are compared exactly, so rows must be in lower case, the form elementName returns. The
// same table serves the opening and the closing tag.
constexpr std::array<NameClass, 13> kSpanClass = {{
    {"k", "xdxf_k"},     {"dtrn", "xdxf_dtrn"}, {"abr", "xdxf_abbr"}, {"abbr", "xdxf_abbr"}, {"co", "xdxf_co"},
    {"ex", "xdxf_ex"},   {"tr", "xdxf_tr"},     {"gr", "xdxf_gr"},    {"pos", "xdxf_pos"},   {"opt", "xdxf_opt"},
    {"mrkd", "xdxf_mrkd"}, {"sr", "xdxf_sr"},   {"nu", "xdxf_nu"},
}};

constexpr std::array<NameClass, 2> kDivClass = {{{"def", "xdxf_def"}, {"ar", "xdxf_ar"}}};

constexpr std::array<std::string_view, 9> kPassthrough = {"b", "i", "u", "sub", "sup", "br", "p", "small", "big"};

// Schemes an <iref> may link to: the headword links of the reader and the outside world.
constexpr std::array<std::string_view, 8> kLinkSchemes = {"bword", "entry",  "lookup", "pwlookup",
                                                          "http",  "https", "mailto", "ftp"};

template <std::size_t N>
std::optional<std::string_view> classFor(const std::array<NameClass, N>& table, std::string_view name) {
  for (const NameClass& row : table) {
    if (row.name == name) return row.cssClass;
  }
  return std::nullopt;
}

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The target of an <iref>, with its XML entities decoded, when a browser would read it as a
// relative reference or a URL of one of kLinkSchemes; nothing otherwise (javascript:, data:,
// file:, vbscript: …). The browser's own clean-up is applied before the scheme is read: tabs
// and line breaks vanish anywhere, control characters and spaces at the start are skipped.
std::optional<std::string> safeLinkTarget(std::string_view raw) {
  // Decoded first, so that the scheme check sees what the link will hold: "javascript&#58;x" shows
  // its colon only after this step.
  std::string target = decodeEntities(raw);
  // `cleaned` serves the check alone; an accepted target is returned as decoded.
  std::string cleaned;
  for (char c : target) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
  }
  std::size_t start = 0;
  while (start < cleaned.size() && static_cast<unsigned char>(cleaned[start]) <= 0x20) ++start;
  std::string_view rest = std::string_view(cleaned).substr(start);
  // Any ':' before the first '/', '?' or '#' marks a scheme; it must be a known one.
  const std::size_t colon = rest.find(':');
  const std::size_t delimiter = rest.find_first_of("/?#");
  // In "a/b:c" the slash at 1 comes before the colon at 3, so the colon belongs to the path and no
  // scheme is present.
  if (colon == std::string_view::npos || (delimiter != std::string_view::npos && delimiter < colon)) {
    return target;  // a relative reference
  }
  std::string_view scheme = rest.substr(0, colon);
  if (scheme.empty() || !isAsciiAlpha(scheme[0])) return std::nullopt;
  std::string lower;
  for (char c : scheme) {
    if (!isAsciiAlpha(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    lower.push_back(asciiLower(c));
  }
  for (std::string_view allowed : kLinkSchemes) {
    if (lower == allowed) return target;
  }
  return std::nullopt;
}

// A CSS colour when `raw` is a colour name (ASCII letters) or a hex colour (#rgb, #rgba,
// #rrggbb, #rrggbbaa); nothing otherwise.
std::optional<std::string> safeColour(std::string_view raw) {
  std::string_view value = text::trim(raw);
  if (value.empty() || value.size() > 40) return std::nullopt;
  if (value[0] == '#') {
    const std::size_t digits = value.size() - 1;
    if (digits != 3 && digits != 4 && digits != 6 && digits != 8) return std::nullopt;
    for (char c : value.substr(1)) {
      if (!isAsciiDigit(c) && !(asciiLower(c) >= 'a' && asciiLower(c) <= 'f')) return std::nullopt;
    }
    return std::string(value);
  }
  // Letters only, so a semicolon, a space or a parenthesis cannot add anything to the style
  // attribute the value is written into.
  for (char c : value) {
    if (!isAsciiAlpha(c)) return std::nullopt;
  }
  return std::string(value);
}

// Percent-encoding for the path of a "bword:" link: ASCII letters, digits and
// - . _ ~ ! $ & ' ( ) * + , = : / @ stay, every other byte is written %XX.
std::string encodeLinkPath(std::string_view text) {
  static constexpr std::string_view kKeep = "-._~!$&'()*+,=:/@";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // '%' is not kept and becomes %25, so decoding gives the text back; '?' and '#' are encoded
    // too and cannot end the path. A letter such as é is written byte by byte as %C3%A9.
    if (isAsciiAlpha(c) || isAsciiDigit(c) || kKeep.find(c) != std::string_view::npos) {
      out.push_back(c);
    } else {
      const auto b = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0x0F]);
    }
  }
  return out;
}

// Trims spaces and tabs (Unicode space separators), never line breaks.
std::string trimSpaces(std::string_view s) {
  auto isSpace = [](char32_t cp) {
    return cp == U'\t' || cp == U' ' || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
           cp == 0x202F || cp == 0x205F || cp == 0x3000;
  };
  // Looks at the outer bytes only. The non-ASCII spaces begin and end with a byte of 0x80 or above
  // in UTF-8, so text with ASCII above 0x20 at both edges has nothing to trim and is spared the
  // decoding.
  const bool edges = !s.empty() && (static_cast<unsigned char>(s.front()) <= 0x20 ||
                                    static_cast<unsigned char>(s.front()) >= 0x80 ||
                                    static_cast<unsigned char>(s.back()) <= 0x20 ||
                                    static_cast<unsigned char>(s.back()) >= 0x80);
  if (!edges) return std::string(s);
  std::u32string cps = text::toCodePoints(s);
  std::size_t begin = 0, end = cps.size();
  while (begin < end && isSpace(cps[begin])) ++begin;
  while (end > begin && isSpace(cps[end - 1])) --end;
  if (begin == 0 && end == cps.size()) return std::string(s);
  return text::fromCodePoints(std::u32string_view(cps).substr(begin, end - begin));
}

std::string krefAnchor(std::string t) {
  if (const std::size_t scheme = t.find("://"); scheme != std::string::npos) t.erase(0, scheme + 3);
  if (t.size() >= 6) {
    std::string head;
    for (char c : std::string_view(t).substr(0, 6)) head.push_back(asciiLower(c));
    if (head == "bword:") t.erase(0, 6);
  }
  const std::string trimmed = trimSpaces(t);
  std::string out = "<a href=\"bword:";
  // The encoding keeps '&', so the path still has to be escaped for the attribute.
  dict::appendEscapedHtmlAttribute(out, encodeLinkPath(trimmed));
  out += "\" class=\"xdxf_kref\">";
  out += trimmed;
  out += "</a>";
  return out;
}

// The element name at the start of a tag's text: letters and digits, lower-cased; its length
// in bytes through `length`.
std::string elementName(std::string_view tag, std::size_t& length) {
  length = 0;
  bool ascii = true;
  while (length < tag.size()) {
    const auto b = static_cast<unsigned char>(tag[length]);
    if (b < 0x80) {
      if (!isAsciiAlpha(tag[length]) && !isAsciiDigit(tag[length])) break;
      ++length;
      continue;
    }
    // One UTF-8 sequence: a letter or number continues the name.
    std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    n = std::min(n, tag.size() - length);
    const std::u32string cps = text::toCodePoints(tag.substr(length, n));
    // Reading on past ASCII matters for the match: "bé" is a name of its own and must not be taken
    // for "b". A sequence that does not decode to one letter or number ends the name.
    if (cps.size() != 1 || cps[0] == 0xFFFD || !(text::isLetter(cps[0]) || text::isNumber(cps[0]))) break;
    ascii = false;
    length += n;
  }
  const std::string_view name = tag.substr(0, length);
  if (!ascii) return text::toLower(name);
  std::string lower;
  for (char c : name) lower.push_back(asciiLower(c));
  return lower;
}

enum class Link { none, kref, iref };

}  // namespace

std::string convert(std::string_view in) {
  std::string out;
  out.reserve(in.size() + in.size() / 4 + 32);
  out += "<div class=\"sdct_x\">";

  Link link = Link::none;
  std::string linkText;
  std::optional<std::string> linkTarget;
  // Chosen afresh at each call: a "kref" address is made from the link's own text, so nothing of
  // the anchor can be written before the closing tag. Until then text and inner tags gather in
  // linkText.
  auto sink = [&]() -> std::string& { return link == Link::none ? out : linkText; };

  const std::size_t lastGt = in.rfind('>');
  std::size_t i = 0;
  while (i < in.size()) {
    const std::size_t lt = in.find('<', i);
    const std::size_t textEnd = lt == std::string_view::npos ? in.size() : lt;
    sink().append(in.substr(i, textEnd - i));
    if (lt == std::string_view::npos) break;
    // No '>' follows this '<', so it is text: "a < b" is written with "&lt;". Past this test the
    // search for '>' below cannot fail.
    if (lastGt == std::string_view::npos || lastGt < lt) {
      sink() += "&lt;";
      i = lt + 1;
      continue;
    }
    const std::size_t gt = in.find('>', lt + 1);
    std::string_view tag = in.substr(lt + 1, gt - lt - 1);
    i = gt + 1;

    const bool closing = !tag.empty() && tag.front() == '/';
    if (closing) tag.remove_prefix(1);
    if (!tag.empty() && tag.back() == '/') tag.remove_suffix(1);
    std::size_t nameLength = 0;
    const std::string name = elementName(tag, nameLength);
    // Comments, declarations such as "<!DOCTYPE x>" and an empty "<>" have no name and are dropped
    // up to their first '>'.
    if (name.empty()) continue;
    const std::string_view attributes = tag.substr(nameLength);

    if (name == "kref") {
      if (!closing) {
        link = Link::kref;
        linkText.clear();
        linkTarget.reset();
      } else if (link == Link::kref) {
        link = Link::none;
        out += krefAnchor(std::move(linkText));
        linkText.clear();
      }
      continue;
    }
    if (name == "iref") {
      if (!closing) {
        link = Link::iref;
        linkText.clear();
        linkTarget.reset();
        if (std::optional<std::string> href = attributeValue(attributes, "href", false)) {
          linkTarget = safeLinkTarget(*href);
        }
      } else if (link == Link::iref) {
        link = Link::none;
        // A missing or refused target gives an empty href, and the text stays.
        const std::string target = linkTarget.value_or(std::string());
        out += "<a href=\"";
        dict::appendEscapedHtmlAttribute(out, target);
        out += "\">";
        // A link without text shows its target, escaped because decoding may have brought back '<'
        // or '&'.
        if (linkText.empty()) {
          dict::appendEscapedHtmlAttribute(out, target);
        } else {
          out += linkText;
        }
        out += "</a>";
        linkText.clear();
        linkTarget.reset();
      }
      continue;
    }
    std::string& to = sink();
    if (const auto cls = classFor(kSpanClass, name)) {
      if (closing) {
        to += "</span>";
      } else {
        to += "<span class=\"";
        to += *cls;
        to += "\">";
      }
    } else if (const auto divCls = classFor(kDivClass, name)) {
      if (closing) {
        to += "</div>";
      } else {
        to += "<div class=\"";
        to += *divCls;
        to += "\">";
      }
    } else if (name == "c") {
      if (closing) {
        to += "</span>";
      } else {
        std::optional<std::string> colour = attributeValue(attributes, "c", false);
        if (!colour) colour = attributeValue(attributes, "color", false);
        if (colour) colour = safeColour(*colour);
        if (colour) {
          to += "<span style=\"color:";
          dict::appendEscapedHtmlAttribute(to, *colour);
          to += "\">";
        } else {
          // A span is opened even without a usable colour, so the one closing tag above fits both
          // cases.
          to += "<span class=\"xdxf_c\">";
        }
      }
    } else {
      // A name found in no table writes nothing here, and its text is still copied by the next
      // round.
      for (std::string_view passthrough : kPassthrough) {
        if (name == passthrough) {
          to += closing ? "</" : "<";
          to += name;
          to += ">";
          break;
        }
      }
    }
  }

  // A link left open at the end still yields its text, without an anchor.
  if (link != Link::none) out += linkText;
  out += "</div>";
  return out;
}

}  // namespace tarnwick::xdxf::Xdxf2Html
