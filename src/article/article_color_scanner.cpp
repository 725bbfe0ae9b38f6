/*
 * Finds colour declarations in CSS and HTML by plain byte scans, without a parse tree, and does
 * the arithmetic on the colours found. A style sheet loses its comments and is cut into rule
 * blocks, whose declarations go through normalize. HTML gets three passes over the same capped
 * text: the first hands style blocks to the CSS path, the second reuses only the declaration scan,
 * the third reads font tags by itself. Values that normalize rejects are dropped. Helpers hand on
 * string_views, so the scanned text must outlive them.
 */
#include "article/article_color_scanner.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dict/css_named_colors.h"

namespace tarnwick::article {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isWordByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || u >= 0x80;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The first position >= from where `needle` (lower-case ASCII) starts, ignoring ASCII case.
std::size_t findNoCase(std::string_view text, std::string_view needle, std::size_t from) {
  if (needle.empty() || text.size() < needle.size()) return std::string_view::npos;
  const char first = needle.front();
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    if (lower(text[i]) != first) continue;
    std::size_t k = 1;
    while (k < needle.size() && lower(text[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

std::string_view capped(std::string_view text, std::size_t limit) {
  return text.size() > limit ? text.substr(0, limit) : text;
}

// Removes every "/* … */"; an unclosed opener and everything after it stay as written.
std::string withoutComments(std::string_view css) {
  std::string out;
  out.reserve(css.size());
  std::size_t pos = 0;
  while (pos < css.size()) {
    const std::size_t open = css.find("/*", pos);
    if (open == std::string_view::npos) break;
    const std::size_t close = css.find("*/", open + 2);
    if (close == std::string_view::npos) break;  // no later opener can close either
    out.append(css.substr(pos, open - pos));
    pos = close + 2;
  }
  out.append(css.substr(pos));
  return out;
}

// The values of every "color: value" declaration of a rule body or style attribute: "color"
// at the start or after ';', '{' or white space, then ':' and the text up to ';' or '}'.
std::vector<std::string_view> colorDeclarations(std::string_view body) {
  std::vector<std::string_view> values;
  std::size_t pos = 0;  // the first byte a match may consume
  std::size_t at = 0;
  while ((at = findNoCase(body, "color", at)) != std::string_view::npos) {
    // The byte before the name must be a separator, which keeps out background-color, and must not
    // lie before pos, inside a value already taken. In "color: red;color: blue" the first value
    // ends at the ';' at index 10, pos becomes 10, and that same ';' is the separator for the name
    // at 11.
    const bool boundary =
        at == 0 ? pos == 0 : (at - 1 >= pos && (isSpace(body[at - 1]) || body[at - 1] == ';' || body[at - 1] == '{'));
    std::size_t i = at + 5;
    if (boundary) {
      while (i < body.size() && isSpace(body[i])) ++i;
      if (i < body.size() && body[i] == ':') {
        ++i;
        while (i < body.size() && isSpace(body[i])) ++i;
        std::size_t end = i;
        while (end < body.size() && body[end] != ';' && body[end] != '}') ++end;
        if (end > i) {
          values.push_back(trim(body.substr(i, end - i)));
          pos = end;
          at = end;
          continue;
        }
      }
    }
    at += 1;
  }
  return values;
}

struct RuleBlock {
  std::vector<std::string> selectors;
  std::string_view body;
};

// Pairs each '{' with the first '}' after it, without tracking depth. For "@media print { p {
// color: red } }" the head starts with '@' and the body holds a second '{'; either is enough to
// drop the block. An unclosed body runs to the end of the text.
std::vector<RuleBlock> ruleBlocks(std::string_view css) {
  std::vector<RuleBlock> blocks;
  std::size_t pos = 0;
  while (pos < css.size()) {
    const std::size_t open = std::min(css.find('{', pos), css.size());
    if (open == pos) break;  // nothing before the brace
    const std::string_view head = css.substr(pos, open - pos);
    std::string_view body;
    pos = open;
    if (pos < css.size()) {
      ++pos;  // '{'
      const std::size_t close = std::min(css.find('}', pos), css.size());
      body = css.substr(pos, close - pos);
      pos = close < css.size() ? close + 1 : close;
    }
    RuleBlock block;
    std::size_t start = 0;
    while (start <= head.size()) {
      const std::size_t comma = std::min(head.find(',', start), head.size());
      const std::string_view piece = trim(head.substr(start, comma - start));
      if (!piece.empty() && piece.front() != '@') block.selectors.emplace_back(piece);
      start = comma + 1;
    }
    if (!block.selectors.empty() && body.find('{') == std::string_view::npos) {
      block.body = body;
      blocks.push_back(std::move(block));
    }
  }
  return blocks;
}

// The integer of a digit run, saturating far above any channel value.
long long saturatingNumber(std::string_view digits) {
  long long value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    // Checked after each digit, so value stays at or below 10,000,009 and cannot overflow, however
    // long the run is. hex6 later clamps the result to 255.
    if (value > 1'000'000) return 1'000'000;
  }
  return value;
}

// Undoes the sRGB curve for a channel of 0 to 255: a straight piece near black, a power above it.
// Channel 10 is 0.0392 and still takes the straight piece; 11 is 0.0431 and takes the power.
double linear(int channel) {
  const double c = channel / 255.0;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// One channel of the HSL to RGB conversion: p and q are the lowest and highest results, t is the
// hue in turns. One wrap each way is enough, since t arrives between -1/3 and 4/3.
double hueToChannel(double p, double q, double t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 1.0 / 2) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

}  // namespace

std::string_view rawValue(DetectedColor::Source source) noexcept {
  switch (source) {
    case DetectedColor::Source::css: return "css";
    case DetectedColor::Source::embedded: return "embedded";
    case DetectedColor::Source::inline_: return "inline";
    case DetectedColor::Source::font: return "font";
  }
  return "css";
}

std::vector<DetectedColor> ArticleColorScanner::colorsInCSS(std::string_view css, DetectedColor::Source source) {
  // The cap comes before comment removal, so a comment cut by it counts as unclosed. clean must
  // stay alive through the loop, because the block bodies are views into it.
  const std::string clean = withoutComments(capped(css, kMaxCSSBytes));
  std::vector<DetectedColor> out;
  for (const RuleBlock& block : ruleBlocks(clean)) {
    for (std::string_view value : colorDeclarations(block.body)) {
      const auto hex = normalize(value);
      if (!hex) continue;
      for (const std::string& selector : block.selectors) out.push_back({*hex, selector, source});
    }
  }
  return out;
}

std::vector<DetectedColor> ArticleColorScanner::colorsInHTML(std::string_view whole) {
  const std::string_view html = capped(whole, kMaxHTMLBytes);
  std::vector<DetectedColor> out;

  // <style …> … </style>
  for (std::size_t pos = 0;;) {
    const std::size_t open = findNoCase(html, "<style", pos);
    if (open == std::string_view::npos) break;
    const std::size_t tagEnd = html.find('>', open + 6);
    if (tagEnd == std::string_view::npos) break;
    const std::size_t close = findNoCase(html, "</style>", tagEnd + 1);
    // Leaves only this pass; the attribute and font passes still run on the whole capped text.
    if (close == std::string_view::npos) break;
    for (auto& c : colorsInCSS(html.substr(tagEnd + 1, close - tagEnd - 1), DetectedColor::Source::embedded)) {
      out.push_back(std::move(c));
    }
    pos = close + 8;
  }

  // style = "…" or '…'
  for (std::size_t at = 0;;) {
    at = findNoCase(html, "style", at);
    if (at == std::string_view::npos) break;
    std::size_t i = at + 5;
    while (i < html.size() && isSpace(html[i])) ++i;
    if (i < html.size() && html[i] == '=') {
      ++i;
      while (i < html.size() && isSpace(html[i])) ++i;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        const std::size_t start = i + 1;
        const std::size_t end = html.find_first_of("\"'", start);
        if (end == std::string_view::npos) break;  // no later attribute can close either
        for (std::string_view value : colorDeclarations(html.substr(start, end - start))) {
          if (auto hex = normalize(value)) out.push_back({*hex, std::nullopt, DetectedColor::Source::inline_});
        }
        at = end + 1;
        continue;
      }
    }
    at += 1;
  }

  // <font … color = value: the last color attribute before the tag's '>' (at most one per tag
  // region; a later "<font" before the same '>' sees a part of the same region).
  for (std::size_t pos = 0;;) {
    const std::size_t open = findNoCase(html, "<font", pos);
    if (open == std::string_view::npos) break;
    const std::size_t regionEnd = std::min(html.find('>', open + 5), html.size());
    // Starts at 0 rather than at open, so that offsets in region are also offsets in html. Without
    // a '>' it runs to the end of the text, so an unfinished last tag still counts.
    const std::string_view region = html.substr(0, regionEnd);
    std::optional<std::string_view> last;
    for (std::size_t at = open + 5; (at = findNoCase(region, "color", at)) != std::string_view::npos; ++at) {
      // Keeps out names that only end in color, such as bgcolor. at is at least open + 5, so at -
      // 1 stays inside the text.
      if (isWordByte(html[at - 1])) continue;
      std::size_t i = at + 5;
      while (i < regionEnd && isSpace(html[i])) ++i;
      if (i >= regionEnd || html[i] != '=') continue;
      ++i;
      while (i < regionEnd && isSpace(html[i])) ++i;
      if (i < regionEnd && (html[i] == '"' || html[i] == '\'')) ++i;
      std::size_t end = i;
      while (end < regionEnd && html[end] != '"' && html[end] != '\'' && !isSpace(html[end])) ++end;
      if (end > i) last = html.substr(i, end - i);
    }
    if (last) {
      if (auto hex = normalize(*last)) out.push_back({*hex, std::nullopt, DetectedColor::Source::font});
    }
    if (regionEnd >= html.size()) break;
    pos = regionEnd + 1;
  }
  return out;
}

std::optional<std::string> ArticleColorScanner::normalize(std::string_view raw) {
  const std::string_view trimmed = trim(raw);
  std::string value(trimmed);
  for (char& c : value) c = lower(c);
  // Three digits are doubled one by one, so "#1af" gives 11aaff. A lone '#' passes the digit test,
  // as all_of is true for empty text, and is then refused by its length, as are four and eight
  // digits.
  if (!value.empty() && value.front() == '#') {
    const std::string_view rest = std::string_view(value).substr(1);
    if (!std::all_of(rest.begin(), rest.end(), [](char c) { return hexDigit(c) >= 0; })) return std::nullopt;
    if (rest.size() == 6) return std::string(rest);
    if (rest.size() == 3) return std::string{rest[0], rest[0], rest[1], rest[1], rest[2], rest[2]};
    return std::nullopt;
  }
  // Collects the first three digit runs and then stops, so the alpha of rgba is not read.
  // "rgb(300, 0, 16)" gives 300, 0 and 16, which hex6 clamps and writes as ff0010.
  if (value.rfind("rgb", 0) == 0) {
    std::vector<long long> numbers;
    for (std::size_t i = 0; i < value.size() && numbers.size() < 3;) {
      if (value[i] < '0' || value[i] > '9') {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < value.size() && value[end] >= '0' && value[end] <= '9') ++end;
      numbers.push_back(saturatingNumber(std::string_view(value).substr(i, end - i)));
      i = end;
    }
    if (numbers.size() < 3) return std::nullopt;
    return hex6(numbers[0], numbers[1], numbers[2]);
  }
  if (const auto hex = dict::cssNamedColorHex(value)) return std::string(*hex);
  return std::nullopt;
}

// Takes digits of either case but no '#'. Six digits reach at most 0xffffff, which fits an int;
// "1a2b3c" gives 26, 43 and 60.
std::optional<std::array<int, 3>> ArticleColorScanner::rgb(std::string_view hex) {
  if (hex.size() != 6) return std::nullopt;
  int v = 0;
  for (char c : hex) {
    const int d = hexDigit(c);
    if (d < 0) return std::nullopt;
    v = v * 16 + d;
  }
  return std::array<int, 3>{(v >> 16) & 255, (v >> 8) & 255, v & 255};
}

double ArticleColorScanner::luminance(std::string_view hex) {
  const auto c = rgb(hex);
  // Unreadable text gets the same 0 as black, so a caller that must tell them apart has to ask rgb
  // first.
  if (!c) return 0;
  return 0.2126 * linear((*c)[0]) + 0.7152 * linear((*c)[1]) + 0.0722 * linear((*c)[2]);
}

std::string ArticleColorScanner::hex6(long long r, long long g, long long b) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (long long v : {r, g, b}) {
    const int c = static_cast<int>(std::clamp<long long>(v, 0, 255));
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

// Goes through HSL and back, keeping the hue. For "ff0000" lightness 0.5 inverts to 0.5 and is
// raised to 0.62, and saturation 1 falls to 0.85; q is then 0.943, p is 0.297, and the result is
// f04c4c. Black gives ebebeb from the upper bound, white 9e9e9e from the lower.
std::string ArticleColorScanner::suggestedDarkVariant(std::string_view hex) {
  const auto c = rgb(hex);
  if (!c) return "e6e4dd";
  const double r = (*c)[0] / 255.0, g = (*c)[1] / 255.0, b = (*c)[2] / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const double l = (mx + mn) / 2;
  double h = 0, s = 0;
  // Equal channels would make d zero, so grey skips the divisions and keeps h and s at 0.
  if (mx != mn) {
    const double d = mx - mn;
    s = l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    if (mx == r) {
      // Adding 6 keeps the hue from going negative when blue exceeds green: "ff0080" gives -0.50 +
      // 6, about 0.92 turns after the division by 6.
      h = (g - b) / d + (g < b ? 6 : 0);
    } else if (mx == g) {
      h = (b - r) / d + 2;
    } else {
      h = (r - g) / d + 4;
    }
    h /= 6;
  }
  double l2 = 1 - l;
  if (l2 <= 0.62) l2 = 0.62;
  else if (l2 > 0.92) l2 = 0.92;
  const double s2 = s > 0.85 ? 0.85 : s;
  double outR = l2, outG = l2, outB = l2;
  if (s2 != 0) {
    const double q = l2 < 0.5 ? l2 * (1 + s2) : l2 + s2 - l2 * s2;
    const double p = 2 * l2 - q;
    outR = hueToChannel(p, q, h + 1.0 / 3);
    outG = hueToChannel(p, q, h);
    outB = hueToChannel(p, q, h - 1.0 / 3);
  }
  return hex6(std::llround(outR * 255), std::llround(outG * 255), std::llround(outB * 255));
}

}  // namespace tarnwick::article
