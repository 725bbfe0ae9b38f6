// SimpleHtml: an HTML article that is nothing but styled text — the most that StarDict's Pango
// markup and many other dictionaries write — read into lines of styled runs, so that a native
// view can draw it without a web engine. Anything beyond that small subset gives nothing, and
// the article goes to the web view.
//
// Accepted:
// - text, whitespace collapsed as HTML does (runs of blanks become one space, none at the start
//   or end of a line); the entities &amp; &lt; &gt; &quot; &apos; &nbsp; and numeric references
//   to characters (not NUL, a surrogate, a C1 or other control character but tab and line
//   breaks, or beyond U+10FFFF); a '&' or '<' that begins neither is text, as in HTML;
// - <br> (also <br/>) ends a line; <p> and <div> without attributes break the paragraph (<p>
//   with a paragraph gap);
// - <b> <strong> <i> <em> <u> <s> <strike> <sub> <sup> <small> <big> <tt> <code>;
// - <font> whose only attribute is color; <span> whose only attribute is style, of the
//   properties color, background-color (ArticleColorScanner::normalize, without alpha),
//   font-weight (normal, bold, bolder, lighter, 1…1000), font-style (normal, italic, oblique),
//   font-variant (normal, small-caps), font-size (xx-small … xx-large, smaller, larger),
//   text-decoration (underline, line-through, none; double, wavy, solid as an underline's
//   kind), font-family: monospace.
// Refused (nothing): any other element, attribute (or a second one), property or value, a
// comment or declaration, an unknown named entity, an end tag that does not close the innermost
// open element, an element left open, nesting deeper than kSimpleHtmlMaxDepth, more than
// kSimpleHtmlMaxBytes of HTML.
//
// One pass over the input; the text of the lines is never longer than the input, and there is
// at most one line and one run per tag or text piece. Pure; thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::article {

struct SimpleHtmlStyle {
  enum class Shift { none, subscript, superscript };
  int weight = 400;  // CSS weight, 1…1000 (<b>: at least 700)
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  bool smallCaps = false;
  bool monospace = false;
  Shift shift = Shift::none;
  double scale = 1;                         // the size relative to the article's type, kMinScale…kMaxScale
  std::optional<std::string> colorHex;       // six lower-case hex digits; none: the default text colour
  std::optional<std::string> backgroundHex;  // none: the page
  friend bool operator==(const SimpleHtmlStyle&, const SimpleHtmlStyle&) = default;
};

struct SimpleHtmlRun {
  std::string text;  // UTF-8, never a line break
  SimpleHtmlStyle style;
  friend bool operator==(const SimpleHtmlRun&, const SimpleHtmlRun&) = default;
};

struct SimpleHtmlLine {
  std::vector<SimpleHtmlRun> runs;  // none: an empty line
  bool paragraphStart = false;      // a paragraph gap above it (never on the first line)
  friend bool operator==(const SimpleHtmlLine&, const SimpleHtmlLine&) = default;
};

inline constexpr std::size_t kSimpleHtmlMaxDepth = 64;
inline constexpr std::size_t kSimpleHtmlMaxBytes = 1u << 20;  // larger articles go to the web view
inline constexpr double kSimpleHtmlMinScale = 0.4;
inline constexpr double kSimpleHtmlMaxScale = 4;

// The article's lines, or nothing when its HTML is outside the subset.
std::optional<std::vector<SimpleHtmlLine>> simpleHtmlLines(std::string_view html);

// The characters of the lines as a view shows them, one line each.
std::vector<SimpleHtmlLine> plainSimpleHtmlLines(std::string_view text);

}  // namespace tarnwick::article
