/*
 * Turns Pango markup into HTML in one forward pass. toHtml escapes the text up to the next '<',
 * '&' or line break, decodes entities, and hands a tag that readTag accepts to a Converter, which
 * writes into the same output string. The Converter takes its HTML from fixed tables and from
 * SpanStyle, and keeps a stack of open elements so that end tags come out in nesting order. A '<'
 * that readTag refuses goes out as escaped text up to where it stopped. closeAll has to run after
 * the last byte, or elements still on the stack would stay open.
 */
#include "formats/stardict/pango_markup.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "dict/css_named_colors.h"
#include "dict/html_escape.h"
#include "text/unicode.h"

namespace tarnwick::stardict::PangoMarkup {
namespace {

// These helpers compare plain ASCII ranges, so they do not depend on the locale, and a byte of a
// multi-byte UTF-8 character matches none of them.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  const char l = asciiLower(c);
  return l >= 'a' && l <= 'f' ? l - 'a' + 10 : -1;
}
bool isNameStart(char c) { return isAsciiLetter(c) || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || isDigit(c) || c == '-' || c == '.' || c == ':'; }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = asciiLower(c);
  return out;
}

// A numeric reference's code point ("#60", "#x3c" without '&' and ';'): a Unicode scalar value
// other than 0, or nothing.
std::optional<char32_t> numericReference(std::string_view body) {
  if (body.size() < 2 || body[0] != '#') return std::nullopt;
  // Only a lower-case 'x' means hexadecimal: "#X3C" is read as decimal, where 'X' is no digit, and
  // is refused.
  const bool hex = body[1] == 'x';
  const std::string_view digits = body.substr(hex ? 2 : 1);
  // Six hex or seven decimal digits are enough for the highest code point, 0x10FFFF or 1114111,
  // and keep the sum below from wrapping 32 bits. Leading zeros count towards the limit.
  if (digits.empty() || digits.size() > (hex ? 6u : 7u)) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    const int d = hex ? hexValue(c) : (isDigit(c) ? c - '0' : -1);
    if (d < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
  }
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(value);
}

// The entity at in[at] == '&' appended to `out` decoded (unescaped); the bytes it took, or 0 when
// it is no entity of Pango's.
std::size_t decodeEntity(std::string_view in, std::size_t at, std::string& out) {
  constexpr std::size_t kLongest = 10;  // "&#x10FFFF;"
  // The search sees at most ten bytes, so an '&' with no ';' near it costs little. The position
  // found is relative to `at`: for "&lt;" it is 3, the body is the two bytes "lt", and 4 is
  // returned.
  const std::size_t semicolon = in.substr(at, kLongest).find(';');
  if (semicolon == std::string_view::npos) return 0;
  const std::string_view body = in.substr(at + 1, semicolon - 1);
  static constexpr std::array<std::pair<std::string_view, char>, 5> kNamed = {
      {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}}};
  for (const auto& [name, c] : kNamed) {
    if (body == name) {
      out.push_back(c);
      return semicolon + 1;
    }
  }
  if (const auto cp = numericReference(body)) {
    text::appendUtf8(out, *cp);
    return semicolon + 1;
  }
  return 0;
}

// Decodes an attribute value once, left to right, without looking again at what it wrote:
// "&amp;lt;" gives "&lt;", not "<". An '&' that begins no entity is copied as it stands.
std::string decodedValue(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size();) {
    const std::size_t taken = raw[i] == '&' ? decodeEntity(raw, i, out) : 0;
    if (taken == 0) out.push_back(raw[i++]);
    i += taken;
  }
  return out;
}

// A colour as "#rrggbb" (lower case): "#rgb", "#rrggbb" or a CSS colour name, letter case and
// spaces ignored ("Dark Slate Gray").
std::optional<std::string> colour(std::string_view value) {
  value = text::trim(value);
  if (value.empty() || value.size() > 40) return std::nullopt;
  if (value[0] == '#') {
    const std::string_view digits = value.substr(1);
    if (digits.size() != 3 && digits.size() != 6) return std::nullopt;
    std::string hex = "#";
    for (char c : digits) {
      if (hexValue(c) < 0) return std::nullopt;
      hex.push_back(asciiLower(c));
      // A three-digit colour has each digit doubled, so "#F0a" becomes "#ff00aa".
      if (digits.size() == 3) hex.push_back(asciiLower(c));
    }
    return hex;
  }
  std::string name;
  for (char c : value) {
    if (c == ' ') continue;
    // Any other character refuses the whole value, so a name with a digit in it, such as "gray50",
    // gives no colour.
    if (!isAsciiLetter(c)) return std::nullopt;
    name.push_back(asciiLower(c));
  }
  const auto hex = dict::cssNamedColorHex(name);
  if (!hex) return std::nullopt;
  return "#" + std::string(*hex);
}

// Both views point at string literals, so a result of lookUp stays valid after the call and can be
// kept in a SpanStyle.
struct Term {
  std::string_view pango;
  std::string_view css;
};

// The match is exact, so the caller passes the value trimmed and in lower case. No match (nullopt)
// differs from a match with empty css, which kUnderlines uses for a plain line.
std::optional<std::string_view> lookUp(std::span<const Term> table, std::string_view value) {
  for (const Term& term : table) {
    if (term.pango == value) return term.css;
  }
  return std::nullopt;
}

constexpr std::array<Term, 13> kWeights = {{{"thin", "100"},
                                            {"ultralight", "200"},
                                            {"light", "300"},
                                            {"semilight", "350"},
                                            {"book", "380"},
                                            {"normal", "400"},
                                            {"medium", "500"},
                                            {"semibold", "600"},
                                            {"bold", "700"},
                                            {"ultrabold", "800"},
                                            {"heavy", "900"},
                                            {"ultraheavy", "1000"},
                                            {"ultrablack", "1000"}}};
constexpr std::array<Term, 3> kStyles = {{{"normal", "normal"}, {"oblique", "oblique"}, {"italic", "italic"}}};
constexpr std::array<Term, 3> kVariants = {{{"normal", "normal"}, {"smallcaps", "small-caps"}, {"small-caps", "small-caps"}}};
constexpr std::array<Term, 9> kSizes = {{{"xx-small", "xx-small"},
                                         {"x-small", "x-small"},
                                         {"small", "small"},
                                         {"medium", "medium"},
                                         {"large", "large"},
                                         {"x-large", "x-large"},
                                         {"xx-large", "xx-large"},
                                         {"smaller", "smaller"},
                                         {"larger", "larger"}}};
// The underline kinds and the decoration style each draws (empty: a plain line; none: no line).
constexpr std::array<Term, 4> kUnderlines = {{{"single", ""}, {"low", ""}, {"double", "double"}, {"error", "wavy"}}};

// A weight as a number we write: a name of kWeights, or a whole number 1…1000.
std::optional<std::string> weightNumber(std::string_view value) {
  if (const auto css = lookUp(kWeights, value)) return std::string(*css);
  // Digits only and at most four of them: a sign or a fraction is refused, and n cannot overflow.
  if (value.empty() || value.size() > 4 || !std::all_of(value.begin(), value.end(), isDigit)) return std::nullopt;
  int n = 0;
  for (char c : value) n = n * 10 + (c - '0');
  if (n < 1 || n > 1000) return std::nullopt;
  // Written anew from the number, so "0700" comes out as "700".
  return std::to_string(n);
}

// What one <span> asks for, each value already validated.
struct SpanStyle {
  // An empty optional means that the property is not written.
  std::optional<std::string> color, background, weight;
  std::optional<std::string_view> style, variant, size, underline;
  bool strikethrough = false;

  // Attributes are applied in the order of the tag, and a later one for the same property replaces
  // the earlier result even when its own value is refused: foreground="red" followed by color="?"
  // leaves no colour. Unknown attributes match no branch and change nothing.
  void set(std::string_view attribute, std::string_view raw) {
    const std::string value = decodedValue(raw);
    const std::string lower = lowered(text::trim(value));
    if (attribute == "foreground" || attribute == "fgcolor" || attribute == "color") {
      color = colour(value);
    } else if (attribute == "background" || attribute == "bgcolor") {
      background = colour(value);
    } else if (attribute == "weight" || attribute == "font_weight") {
      weight = weightNumber(lower);
    } else if (attribute == "style" || attribute == "font_style") {
      style = lookUp(kStyles, lower);
    } else if (attribute == "variant" || attribute == "font_variant") {
      variant = lookUp(kVariants, lower);
    } else if (attribute == "size" || attribute == "font_size") {
      size = lookUp(kSizes, lower);
    } else if (attribute == "underline") {
      underline = lookUp(kUnderlines, lower);
    } else if (attribute == "strikethrough") {
      strikethrough = lower == "true";
    }
  }

  // Joins the properties that were set with ';' and gives an empty string when there are none,
  // which apply takes as a span without HTML. The values come from tables, checked digits or the
  // colour look-up, not from raw attribute text.
  std::string css() const {
    std::string out;
    const auto add = [&](std::string_view property, std::string_view value) {
      if (!out.empty()) out += ';';
      out += property;
      out += ':';
      out += value;
    };
    if (color) add("color", *color);
    if (background) add("background-color", *background);
    if (weight) add("font-weight", *weight);
    if (style) add("font-style", *style);
    if (variant) add("font-variant", *variant);
    if (size) add("font-size", *size);
    // Both lines go into one text-decoration, since a second declaration would replace the first.
    // underline="error" with strikethrough="true" gives "underline line-through wavy".
    if (underline || strikethrough) {
      std::string lines = underline ? "underline" : "";
      if (strikethrough) lines += lines.empty() ? "line-through" : " line-through";
      if (underline && !underline->empty()) lines += " " + std::string(*underline);
      add("text-decoration", lines);
    }
    return out;
  }
};

// The element a convenience tag becomes: its opening and closing HTML.
struct Convenience {
  std::string_view name, open, close;
};
constexpr std::array<Convenience, 9> kConvenience = {{
    {"b", "<b>", "</b>"},
    {"i", "<i>", "</i>"},
    {"u", "<u>", "</u>"},
    {"s", "<s>", "</s>"},
    {"sub", "<sub>", "</sub>"},
    {"sup", "<sup>", "</sup>"},
    {"small", "<small>", "</small>"},
    {"big", "<span style=\"font-size:larger\">", "</span>"},
    {"tt", "<span style=\"font-family:monospace\">", "</span>"},
}};

// The attribute values are views into the scanned input and must not outlive it; the names are
// lower-case copies.
struct Tag {
  std::string name;  // lower case
  bool closing = false;
  bool empty = false;  // <name/>
  std::vector<std::pair<std::string, std::string_view>> attributes;  // lower-case name, raw value
};

std::size_t skipSpaces(std::string_view in, std::size_t p) {
  while (p < in.size() && isSpace(in[p])) ++p;
  return p;
}

// Returns p itself when no name starts there, which readTag takes as "no name".
std::size_t nameEnd(std::string_view in, std::size_t p) {
  if (p >= in.size() || !isNameStart(in[p])) return p;
  while (p < in.size() && isNameChar(in[p])) ++p;
  return p;
}

// The tag at in[lt] == '<'. On success `end` is just past its '>'; on failure `end` is where the
// scanner stopped (past lt), and in[lt, end) is text.
std::optional<Tag> readTag(std::string_view in, std::size_t lt, std::size_t& end) {
  Tag tag;
  std::size_t p = lt + 1;
  // Moved along before each check that can fail, so a refusal reports how far the scan got. For
  // "<b x>" it ends at 4: "<b x" becomes text and scanning resumes at '>'.
  end = p;
  if (p < in.size() && in[p] == '/') {
    tag.closing = true;
    ++p;
  }
  std::size_t after = nameEnd(in, p);
  if (after == p) {
    end = p;
    return std::nullopt;
  }
  tag.name = lowered(in.substr(p, after - p));
  p = after;
  while (true) {
    p = skipSpaces(in, p);
    end = p;
    if (p >= in.size()) return std::nullopt;
    if (in[p] == '>') {
      end = p + 1;
      return tag;
    }
    if (in[p] == '/' && !tag.closing) {
      if (p + 1 < in.size() && in[p + 1] == '>') {
        tag.empty = true;
        end = p + 2;
        return tag;
      }
      end = p + 1;
      return std::nullopt;
    }
    // An end tag holds only a name and spaces, so "</b x>" is text.
    if (tag.closing) return std::nullopt;
    after = nameEnd(in, p);
    // The character here is not consumed, so it is looked at afresh: in "<b <i>" the "<b " becomes
    // text and <i> is still read as a tag.
    if (after == p) return std::nullopt;
    std::string attribute = lowered(in.substr(p, after - p));
    p = skipSpaces(in, after);
    end = p;
    if (p >= in.size() || in[p] != '=') return std::nullopt;
    p = skipSpaces(in, p + 1);
    end = p;
    if (p >= in.size() || (in[p] != '"' && in[p] != '\'')) return std::nullopt;
    // Only the same kind of quote ends the value, so '>' and the other quote may stand inside it.
    const std::size_t close = in.find(in[p], p + 1);
    if (close == std::string_view::npos) {
      end = in.size();
      return std::nullopt;
    }
    // Kept undecoded until SpanStyle::set; decoding before the search for the quote would let
    // &quot; end the value.
    tag.attributes.emplace_back(std::move(attribute), in.substr(p + 1, close - p - 1));
    p = close + 1;
  }
}

class Converter {
 public:
  explicit Converter(std::string& out) : out_(out) {}

  void apply(const Tag& tag) {
    if (tag.closing) {
      close(tag.name);
      return;
    }
    if (tag.empty) return;  // an element without content shows nothing
    if (tag.name == "span") {
      SpanStyle style;
      for (const auto& [attribute, value] : tag.attributes) style.set(attribute, value);
      const std::string css = style.css();
      // A span without a usable style is still pushed, with empty HTML, so that its </span> pairs
      // with it and does not close an outer styled span.
      open(tag.name, css.empty() ? "" : "<span style=\"" + css + "\">", css.empty() ? "" : "</span>");
      return;
    }
    for (const Convenience& c : kConvenience) {
      if (c.name == tag.name) {
        open(tag.name, std::string(c.open), c.close);
        return;
      }
    }
    // <markup> and every unknown element: nothing (their text is kept).
  }

  void closeAll() {
    while (!open_.empty()) {
      out_ += open_.back().close;
      open_.pop_back();
    }
  }

 private:
  struct Open {
    // The Pango name, not the HTML one: <big> is written as a span, yet </span> does not close it.
    std::string name;
    std::string_view close;  // empty for a span without a style we keep
  };

  // Must accept the same names that apply opens, or their end tags would be ignored.
  bool known(std::string_view name) const {
    if (name == "span") return true;
    for (const Convenience& c : kConvenience) {
      if (c.name == name) return true;
    }
    return false;
  }

  void open(std::string_view name, const std::string& openHtml, std::string_view closeHtml) {
    // The 33rd nested element is only counted. With 34 nested <b>, 32 are written, the first two
    // </b> bring overflow_ back to 0, and the third closes the innermost one written.
    if (open_.size() >= kMaxDepth) {
      ++overflow_;
      return;
    }
    out_ += openHtml;
    open_.push_back(Open{std::string(name), closeHtml});
  }

  void close(std::string_view name) {
    // Comes before the overflow check, so that an end tag such as </p>, whose start was never
    // counted, does not use up a count.
    if (!known(name)) return;
    if (overflow_ > 0) {  // the innermost open element is one that opened nothing
      --overflow_;
      return;
    }
    // k ends one past the innermost match, or at 0 when there is none. With b, i, u open, </i>
    // gives k = 2: the loop writes </u></i> and leaves b open.
    std::size_t k = open_.size();
    while (k > 0 && open_[k - 1].name != name) --k;
    if (k == 0) return;
    while (open_.size() >= k) {
      out_ += open_.back().close;
      open_.pop_back();
    }
  }

  std::string& out_;
  std::vector<Open> open_;
  // Elements started beyond kMaxDepth and not yet ended; above 0 only while open_ is full.
  std::size_t overflow_ = 0;
};

}  // namespace

std::string toHtml(std::string_view in) {
  std::string out;
  out.reserve(in.size() + in.size() / 8 + 16);
  Converter converter(out);
  std::string decoded;
  std::size_t i = 0;
  while (i < in.size()) {
    const std::size_t special = in.find_first_of("<&\r\n", i);
    const std::size_t textEnd = special == std::string_view::npos ? in.size() : special;
    dict::appendEscapedHtml(out, in.substr(i, textEnd - i));
    i = textEnd;
    if (i >= in.size()) break;
    const char c = in[i];
    if (c == '\n' || c == '\r') {
      out += "<br>\n";
      // "\r\n" is taken as one line break; a lone '\r' or '\n' counts as one too.
      i += c == '\r' && i + 1 < in.size() && in[i + 1] == '\n' ? 2 : 1;
    } else if (c == '&') {
      decoded.clear();
      const std::size_t taken = decodeEntity(in, i, decoded);
      // Decoded text is escaped again, because "&lt;" decodes to a '<' that must not reach the
      // page as markup.
      dict::appendEscapedHtml(out, taken == 0 ? std::string_view("&") : std::string_view(decoded));
      i += taken == 0 ? 1 : taken;
    } else {
      std::size_t end = i + 1;
      if (const auto tag = readTag(in, i, end)) {
        converter.apply(*tag);
      } else {
        dict::appendEscapedHtml(out, in.substr(i, end - i));
      }
      // On success and on refusal alike `end` lies past i, so the loop moves forward.
      i = end;
    }
  }
  converter.closeAll();
  return out;
}

}  // namespace tarnwick::stardict::PangoMarkup
