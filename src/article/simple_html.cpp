/*
 * Reads a small subset of HTML into lines of styled runs, or gives nothing as soon as it meets
 * something outside that subset. simpleHtmlLines walks the input once and keeps a stack of open
 * elements, each holding the complete style in force inside it, so closing an element restores the
 * outer style by a pop. readTag and reference parse the markup, elementStyle and the CSS helpers
 * change a copy of the enclosing style, and LineBuilder gathers the text. A refusal anywhere
 * discards the whole result, so the helpers may leave a style half changed when they fail.
 * plainSimpleHtmlLines is separate and treats its input as bare text.
 */
#include "article/simple_html.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "article/article_color_scanner.h"
#include "article/ascii_case.h"
#include "text/unicode.h"

namespace tarnwick::article {
// Named, so that the helpers never meet those of the other files of a unity build.
namespace simple_html_reading {
namespace {

bool isHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNameChar(char c) { return isLetter(c) || isDigit(c) || c == '-' || c == '_' || c == ':'; }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = asciiLower(c);
  return out;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isHtmlSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isHtmlSpace(s.back())) s.remove_suffix(1);
  return s;
}

// A numeric reference's body ("#60", "#x3C") as a character the subset shows, or nothing.
std::optional<char32_t> numericCharacter(std::string_view body) {
  const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
  const std::string_view digits = body.substr(hex ? 2 : 1);
  // Eight digits cannot overflow 32 bits in either base, so the range test below sees the true
  // value; leading zeros count towards the eight.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    int d = -1;
    if (isDigit(c)) d = c - '0';
    else if (hex && asciiLower(c) >= 'a' && asciiLower(c) <= 'f') d = asciiLower(c) - 'a' + 10;
    if (d < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
  }
  const bool blank = value == '\t' || value == '\n' || value == '\r';
  // Control characters other than tab, line feed and carriage return are refused, and so are
  // surrogates, which are no characters of their own and have no valid UTF-8 form.
  if ((value < 0x20 && !blank) || (value >= 0x7F && value <= 0x9F) || (value >= 0xD800 && value <= 0xDFFF) ||
      value > 0x10FFFF) {
    return std::nullopt;
  }
  return static_cast<char32_t>(value);
}

// The character reference at in[at] == '&': its character and length. A '&' that begins no
// reference (not followed by a letter, digit or '#') is text: itself, length 1. Anything else
// (an unknown name, no ';', a character the subset refuses) gives nothing.
std::optional<std::pair<char32_t, std::size_t>> reference(std::string_view in, std::size_t at) {
  // "R & D" passes as text, but in "AT&T" a letter follows, so a reference is expected and the
  // missing semicolon refuses the input.
  if (at + 1 >= in.size() || !(isLetter(in[at + 1]) || isDigit(in[at + 1]) || in[at + 1] == '#')) {
    return std::pair<char32_t, std::size_t>{U'&', 1};
  }
  constexpr std::size_t kLongest = 12;  // "&#x0010FFFF;"
  // The offset counts from the '&', and the search window keeps a distant semicolon from being
  // taken for the end. For "&lt;" it is 3, so the body is the two characters "lt" and the length
  // returned is 4. Names are matched in their exact case.
  const std::size_t semicolon = in.substr(at, kLongest).find(';');
  if (semicolon == std::string_view::npos) return std::nullopt;
  const std::string_view body = in.substr(at + 1, semicolon - 1);
  static constexpr std::array<std::pair<std::string_view, char32_t>, 6> kNamed = {
      {{"amp", U'&'}, {"lt", U'<'}, {"gt", U'>'}, {"quot", U'"'}, {"apos", U'\''}, {"nbsp", U'\u00A0'}}};
  for (const auto& [name, c] : kNamed) {
    if (body == name) return std::pair{c, semicolon + 1};
  }
  if (body.starts_with('#')) {
    if (const auto c = numericCharacter(body)) return std::pair{*c, semicolon + 1};
  }
  return std::nullopt;
}

// An attribute value with its references decoded; nothing when one is refused.
std::optional<std::string> decodedValue(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size();) {
    if (raw[i] != '&') {
      out.push_back(raw[i++]);
      continue;
    }
    const auto ref = reference(raw, i);
    if (!ref) return std::nullopt;
    text::appendUtf8(out, ref->first);
    i += ref->second;
  }
  return out;
}

struct Tag {
  std::string name;  // lower case
  bool closing = false;
  bool selfClosing = false;
  std::vector<std::pair<std::string, std::string>> attributes;  // lower-case name, decoded value
};

// The tag at in[lt] == '<' and the offset just past it; nothing when it is malformed. A '<' that
// begins no tag (not followed by a letter, '/', '!' or '?') is reported as length 0: text.
// At most one attribute is read: no element of the subset takes two.
std::optional<std::pair<Tag, std::size_t>> readTag(std::string_view in, std::size_t lt) {
  std::size_t p = lt + 1;
  Tag tag;
  if (p < in.size() && in[p] == '/') {
    tag.closing = true;
    ++p;
  }
  // Comments, doctypes and processing instructions end here too, since '!' and '?' are no letters.
  if (p >= in.size() || !isLetter(in[p])) return std::nullopt;
  const std::size_t nameStart = p;
  while (p < in.size() && isNameChar(in[p])) ++p;
  tag.name = lowered(in.substr(nameStart, p - nameStart));
  while (true) {
    const std::size_t before = p;
    while (p < in.size() && isHtmlSpace(in[p])) ++p;
    if (p >= in.size()) return std::nullopt;
    if (in[p] == '>') return std::pair{std::move(tag), p + 1};
    if (in[p] == '/') {
      // A slash is accepted only directly before '>' and only in an opening tag: "<br/>" and "<br
      // />" are read, "</b/>" and "<br / >" are refused.
      if (tag.closing || p + 1 >= in.size() || in[p + 1] != '>') return std::nullopt;
      tag.selfClosing = true;
      return std::pair{std::move(tag), p + 2};
    }
    // An unmoved p means no blank came before this attribute, as in a name run together with the
    // quote that closes the value before it. A closing tag may hold blanks but no attributes.
    if (tag.closing || p == before || !isLetter(in[p])) return std::nullopt;
    const std::size_t attributeStart = p;
    while (p < in.size() && isNameChar(in[p])) ++p;
    std::string attribute = lowered(in.substr(attributeStart, p - attributeStart));
    while (p < in.size() && isHtmlSpace(in[p])) ++p;
    if (p >= in.size() || in[p] != '=') return std::nullopt;  // every attribute we keep has a value
    ++p;
    while (p < in.size() && isHtmlSpace(in[p])) ++p;
    if (p >= in.size()) return std::nullopt;
    std::string_view raw;
    if (in[p] == '"' || in[p] == '\'') {
      const std::size_t close = in.find(in[p], p + 1);
      if (close == std::string_view::npos) return std::nullopt;
      raw = in.substr(p + 1, close - p - 1);
      p = close + 1;
    } else {
      const std::size_t start = p;
      // An unquoted value ends at a blank or '>'. The other characters listed stop it as well, and
      // the next round then refuses the tag because none of them can begin an attribute. A '/'
      // belongs to the value.
      while (p < in.size() && !isHtmlSpace(in[p]) && in[p] != '>' && in[p] != '"' && in[p] != '\'' &&
             in[p] != '<' && in[p] != '=' && in[p] != '`') {
        ++p;
      }
      if (p == start) return std::nullopt;
      raw = in.substr(start, p - start);
    }
    // No element of the subset takes a second attribute: refused before it is read.
    if (!tag.attributes.empty()) return std::nullopt;
    auto value = decodedValue(raw);
    if (!value) return std::nullopt;
    tag.attributes.emplace_back(std::move(attribute), std::move(*value));
  }
}

std::optional<std::string> colorValue(std::string_view value) {
  value = trimmed(value);
  // The prefix decides alone, in upper or lower case, so even a fully opaque "rgba(0,0,0,1)" is
  // refused.
  if (lowered(value.substr(0, 4)) == "rgba") return std::nullopt;  // a translucent colour
  return ArticleColorScanner::normalize(value);
}

// The font-size keywords (relative to the article's type) and the step of smaller and larger.
constexpr std::array<std::pair<std::string_view, double>, 7> kSizes = {{{"xx-small", 0.6},
                                                                        {"x-small", 0.75},
                                                                        {"small", 8.0 / 9},
                                                                        {"medium", 1},
                                                                        {"large", 1.2},
                                                                        {"x-large", 1.5},
                                                                        {"xx-large", 2}}};
constexpr double kSizeStep = 1.2;

// Steps multiply with nesting, so two "big" elements inside each other give 1.2 × 1.2 = 1.44. At a
// limit, further steps the same way change nothing.
void scaleBy(SimpleHtmlStyle& style, double factor) {
  style.scale = std::clamp(style.scale * factor, kSimpleHtmlMinScale, kSimpleHtmlMaxScale);
}

// The relative words start from the enclosing weight: from 400, "bolder" gives 700 and "lighter"
// 100; from 700 they give 900 and 400. Numbers run from 1 to 1000, and the four-digit limit keeps
// the sum far from overflow.
std::optional<int> weightValue(std::string_view value, int inherited) {
  if (value == "normal") return 400;
  if (value == "bold") return 700;
  if (value == "bolder") return inherited < 600 ? 700 : 900;
  if (value == "lighter") return inherited < 600 ? 100 : 400;
  if (value.empty() || value.size() > 4 || !std::all_of(value.begin(), value.end(), isDigit)) return std::nullopt;
  int n = 0;
  for (char c : value) n = n * 10 + (c - '0');
  if (n < 1 || n > 1000) return std::nullopt;
  return n;
}

// One declaration "property: value" applied to `style`; false when it is outside the tables.
bool applyDeclaration(std::string_view declaration, SimpleHtmlStyle& style) {
  const std::size_t colon = declaration.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string property = lowered(trimmed(declaration.substr(0, colon)));
  const std::string_view rawValue = trimmed(declaration.substr(colon + 1));
  const std::string value = lowered(rawValue);
  if (property == "color" || property == "background-color") {
    // The colour is passed on as written, not in the lowered copy that the keyword properties
    // compare.
    auto hex = colorValue(rawValue);
    if (!hex) return false;
    (property == "color" ? style.colorHex : style.backgroundHex) = std::move(*hex);
    return true;
  }
  if (property == "font-weight") {
    const auto weight = weightValue(value, style.weight);
    if (weight) style.weight = *weight;
    return weight.has_value();
  }
  if (property == "font-style") {
    if (value != "normal" && value != "italic" && value != "oblique") return false;
    style.italic = value != "normal";
    return true;
  }
  if (property == "font-variant") {
    if (value != "normal" && value != "small-caps") return false;
    style.smallCaps = value == "small-caps";
    return true;
  }
  if (property == "font-family") {
    // Only the single word is accepted; a list such as "Courier, monospace" refuses the input.
    style.monospace = value == "monospace";
    return style.monospace;
  }
  if (property == "font-size") {
    if (value == "smaller" || value == "larger") {
      scaleBy(style, value == "smaller" ? 1 / kSizeStep : kSizeStep);
      return true;
    }
    // A keyword replaces the inherited scale instead of multiplying it: "large" inside "x-large"
    // is 1.2, not 1.8.
    for (const auto& [name, scale] : kSizes) {
      if (name == value) {
        style.scale = scale;
        return true;
      }
    }
    return false;
  }
  if (property == "text-decoration") {
    // A decoration adds to the ones around it; "none" draws no line of its own.
    bool underline = false, strikeOut = false, none = false, kind = false;
    std::size_t start = 0;
    while (start < value.size()) {
      std::size_t end = start;
      while (end < value.size() && !isHtmlSpace(value[end])) ++end;
      const std::string_view word = std::string_view(value).substr(start, end - start);
      if (word == "underline") underline = true;
      else if (word == "line-through") strikeOut = true;
      else if (word == "none") none = true;
      else if (word == "double" || word == "wavy" || word == "solid") kind = true;
      else if (!word.empty()) return false;
      start = end + 1;
    }
    // "none" must stand alone, and a line kind needs a line to describe: "underline wavy" is
    // accepted and sets a plain underline, while "wavy" by itself or "none solid" is refused.
    if ((none && (underline || strikeOut || kind)) || (!none && !underline && !strikeOut)) return false;
    style.underline = style.underline || underline;
    style.strikeOut = style.strikeOut || strikeOut;
    return true;
  }
  return false;
}

bool applyStyleAttribute(std::string_view css, SimpleHtmlStyle& style) {
  std::size_t start = 0;
  // The last declaration needs no semicolon, and empty ones, as in "color:red;;", are skipped.
  // Declarations change the same style in turn, so a later one replaces an earlier one of the same
  // property, except that text decorations add up.
  while (start <= css.size()) {
    const std::size_t end = std::min(css.find(';', start), css.size());
    const std::string_view declaration = trimmed(css.substr(start, end - start));
    if (!declaration.empty() && !applyDeclaration(declaration, style)) return false;
    start = end + 1;
  }
  return true;
}

// Inline elements leave the line alone. Both block kinds end the line at their start and end, and
// a paragraph also asks for a gap. A line break has no content and never goes on the stack of open
// elements.
enum class Kind { inline_, lineBreak, division, paragraph };

// What an element is and does to the style within it; false when the subset refuses it.
bool elementStyle(const Tag& tag, Kind& kind, SimpleHtmlStyle& style) {
  // The style arrives as a copy of the enclosing one, so whatever an element does not touch is
  // inherited.
  const std::string& n = tag.name;
  kind = Kind::inline_;
  if (n == "br") {
    kind = Kind::lineBreak;
    return tag.attributes.empty();
  }
  if (n == "p" || n == "div") {
    kind = n == "p" ? Kind::paragraph : Kind::division;
    return tag.attributes.empty();
  }
  if (n == "span") {
    if (tag.attributes.empty()) return true;
    return tag.attributes.size() == 1 && tag.attributes[0].first == "style" &&
           applyStyleAttribute(tag.attributes[0].second, style);
  }
  if (n == "font") {
    if (tag.attributes.empty()) return true;
    if (tag.attributes.size() != 1 || tag.attributes[0].first != "color") return false;
    auto hex = colorValue(tag.attributes[0].second);
    if (!hex) return false;
    style.colorHex = std::move(*hex);
    return true;
  }
  if (!tag.attributes.empty()) return false;
  // The larger weight wins, so "b" inside a weight of 900 does not make the text lighter.
  if (n == "b" || n == "strong") style.weight = std::max(style.weight, 700);
  else if (n == "i" || n == "em") style.italic = true;
  else if (n == "u") style.underline = true;
  else if (n == "s" || n == "strike") style.strikeOut = true;
  else if (n == "sub") style.shift = SimpleHtmlStyle::Shift::subscript;
  else if (n == "sup") style.shift = SimpleHtmlStyle::Shift::superscript;
  else if (n == "small") scaleBy(style, 1 / kSizeStep);
  else if (n == "big") scaleBy(style, kSizeStep);
  else if (n == "tt" || n == "code") style.monospace = true;
  else return false;
  return true;
}

// Collects the lines: text into runs of the style in force, blanks collapsed.
class LineBuilder {
 public:
  void text(std::string_view piece, const SimpleHtmlStyle& style) {
    for (std::size_t i = 0; i < piece.size();) {
      if (isHtmlSpace(piece[i])) {
        // A blank is held back until a word follows, so blanks at the start or end of a line
        // vanish. It keeps the style of the first blank in the row, even across calls: "<b>a </b>
        // b" gets one space, and that space is bold.
        if (!current_.runs.empty() && !space_) space_ = style;
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < piece.size() && !isHtmlSpace(piece[end])) ++end;
      if (space_) {
        append(" ", *space_);
        space_.reset();
      }
      append(piece.substr(i, end - i), style);
      i = end;
    }
  }
  // A break ends the line even when it is empty, so "a<br><br>b" gives three lines, the middle one
  // without runs. A single break at the very end adds no line, because finish drops an empty one.
  void lineBreak() { push(); }
  // A block starts or ends: the line in progress ends; `gap` puts a paragraph gap before the next.
  void blockBoundary(bool gap) {
    if (!current_.runs.empty()) push();
    // The gap is only remembered here, so neighbouring paragraph ends and starts, as in "</p><p>",
    // make one gap, not two.
    gapPending_ = gapPending_ || gap;
  }
  std::vector<SimpleHtmlLine> finish() {
    if (!current_.runs.empty()) push();
    return std::move(lines_);
  }

 private:
  void append(std::string_view piece, const SimpleHtmlStyle& style) {
    // Text of the same style extends the last run, so "a &amp; b" is still one run although it
    // arrives in several pieces.
    if (current_.runs.empty() || !(current_.runs.back().style == style)) current_.runs.push_back({{}, style});
    current_.runs.back().text += piece;
  }
  void push() {
    // The first line never gets a gap, since nothing stands above it. The request is used up by
    // whichever line comes next, even an empty one made by a break.
    current_.paragraphStart = gapPending_ && !lines_.empty();
    gapPending_ = false;
    space_.reset();
    lines_.push_back(std::move(current_));
    current_ = {};
  }

  std::vector<SimpleHtmlLine> lines_;
  SimpleHtmlLine current_;
  std::optional<SimpleHtmlStyle> space_;  // a collapsed blank waiting for the next word, in its style
  bool gapPending_ = false;
};

}  // namespace
}  // namespace simple_html_reading

std::optional<std::vector<SimpleHtmlLine>> simpleHtmlLines(std::string_view html) {
  using namespace simple_html_reading;
  if (html.size() > kSimpleHtmlMaxBytes) return std::nullopt;
  struct Open {
    std::string name;
    Kind kind;
    SimpleHtmlStyle style;
  };
  std::vector<Open> open;
  LineBuilder lines;
  const SimpleHtmlStyle plain;
  std::string piece;
  std::size_t i = 0;
  while (i < html.size()) {
    // The reference may point into the stack, so it holds only until the next push or pop; each
    // round fetches it anew.
    const SimpleHtmlStyle& style = open.empty() ? plain : open.back().style;
    const std::size_t special = std::min(html.find_first_of("<&", i), html.size());
    lines.text(html.substr(i, special - i), style);
    i = special;
    if (i >= html.size()) break;
    if (html[i] == '&') {
      const auto ref = reference(html, i);
      if (!ref) return std::nullopt;
      piece.clear();
      text::appendUtf8(piece, ref->first);
      // Decoded characters take the same way as other text: "&#10;" collapses like any blank,
      // while "&nbsp;" is kept because its UTF-8 bytes are no HTML blanks.
      lines.text(piece, style);
      i += ref->second;
      continue;
    }
    const char next = i + 1 < html.size() ? html[i + 1] : ' ';
    // readTag would refuse such a '<', so it has to be caught before the call: "a < b" is text.
    if (!isLetter(next) && next != '/' && next != '!' && next != '?') {  // '<' beginning no tag: text
      lines.text("<", style);
      ++i;
      continue;
    }
    auto tag = readTag(html, i);
    if (!tag) return std::nullopt;  // malformed, or a comment, doctype or processing instruction
    i = tag->second;
    const Tag& t = tag->first;
    if (t.closing) {
      // Elements must close in the reverse of the order they opened, so "<b><i>x</b></i>" is
      // refused. This also refuses "</br>", since a break is never on the stack.
      if (open.empty() || open.back().name != t.name) return std::nullopt;
      if (open.back().kind != Kind::inline_) lines.blockBoundary(open.back().kind == Kind::paragraph);
      open.pop_back();
      continue;
    }
    Kind kind;
    SimpleHtmlStyle inner = style;
    if (!elementStyle(t, kind, inner)) return std::nullopt;
    if (kind == Kind::lineBreak) {
      lines.lineBreak();
      continue;
    }
    // Breaks have already left by now, so "<br/>" is fine while "<p/>" is not. The depth is tested
    // before the push, which keeps the stack at kSimpleHtmlMaxDepth elements or fewer.
    if (t.selfClosing || open.size() >= kSimpleHtmlMaxDepth) return std::nullopt;
    if (kind != Kind::inline_) lines.blockBoundary(kind == Kind::paragraph);
    open.push_back({t.name, kind, std::move(inner)});
  }
  // No end tag is implied: "<p>a<p>b" leaves two paragraphs open and is refused.
  if (!open.empty()) return std::nullopt;
  return lines.finish();
}

// Tags, references and runs of blanks stay as written; only '\n' splits. Empty text gives one
// empty line, and "a\n" gives "a" and an empty line, whereas simpleHtmlLines gives no lines at all
// for empty input.
std::vector<SimpleHtmlLine> plainSimpleHtmlLines(std::string_view text) {
  std::vector<SimpleHtmlLine> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    SimpleHtmlLine line;
    if (end > start) line.runs.push_back({std::string(text.substr(start, end - start)), {}});
    out.push_back(std::move(line));
    start = end + 1;
  }
  return out;
}

}  // namespace tarnwick::article
