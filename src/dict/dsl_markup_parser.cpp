#include "dict/dsl_markup_parser.h"

#include <array>
#include <charconv>
#include <limits>
#include <string>

#include "text/regex.h"
#include "text/unicode.h"

namespace tarnwick::dict {

const std::vector<std::string_view>& DSLRun::imageExtensions() {
  static const std::vector<std::string_view> kExtensions = {"jpg", "jpeg", "png", "gif", "bmp", "svg", "webp"};
  return kExtensions;
}

bool DSLRun::isImageExtension(std::string_view lowerCaseExtension) {
  for (std::string_view e : imageExtensions()) {
    if (e == lowerCaseExtension) return true;
  }
  return false;
}

namespace DSLMarkupParser {
namespace {

using Chars = std::vector<std::string_view>;  // user-perceived characters

constexpr std::string_view kSoundText = "\xF0\x9F\x94\x8A";  // U+1F50A speaker with three sound waves

std::string join(const Chars& chars, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to && i < chars.size(); ++i) out.append(chars[i]);
  return out;
}

// Index of the first occurrence of `pattern` in `chars` at or after `from`, or npos.
std::size_t find(const Chars& chars, std::size_t from, std::initializer_list<std::string_view> pattern) {
  const std::size_t n = pattern.size();
  if (chars.size() < n) return std::string::npos;
  for (std::size_t i = from; i + n <= chars.size(); ++i) {
    std::size_t k = 0;
    for (std::string_view p : pattern) {
      if (chars[i + k] != p) break;
      ++k;
    }
    if (k == n) return i;
  }
  return std::string::npos;
}

bool isWhiteSpaceChar(std::string_view ch) {
  std::u32string cps = text::toCodePoints(ch);
  return !cps.empty() && text::isWhiteSpace(cps.front());
}

// The first white-space-separated word of `tagText` and what follows its first white space.
std::pair<std::string_view, std::optional<std::string_view>> splitFirstWord(std::string_view tagText) {
  Chars chars = text::graphemes(tagText);
  std::size_t i = 0;
  while (i < chars.size() && isWhiteSpaceChar(chars[i])) ++i;
  const std::size_t wordBegin = i;
  while (i < chars.size() && !isWhiteSpaceChar(chars[i])) ++i;
  auto offsetOf = [&](std::size_t index) {
    return index < chars.size() ? static_cast<std::size_t>(chars[index].data() - tagText.data()) : tagText.size();
  };
  std::string_view word = tagText.substr(offsetOf(wordBegin), offsetOf(i) - offsetOf(wordBegin));
  if (i >= chars.size()) return {word, std::nullopt};
  return {word, tagText.substr(offsetOf(i + 1))};  // after the first white space
}

std::string_view trimSpacesAndTabs(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The lower-cased extension of the last path component, empty when it has none.
std::string mediaExtension(std::string_view name) {
  std::size_t slash = name.rfind('/');
  std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  std::size_t dot = last.rfind('.');
  if (dot == std::string_view::npos) return {};
  return text::toLower(last.substr(dot + 1));
}

struct OpenTag {
  std::string name;
  std::optional<DSLRun::Styles> style;
  std::optional<std::string> color;
};

class InlineParser {
 public:
  explicit InlineParser(std::string_view line) : chars_(text::graphemes(line)), nextClose_(chars_.size() + 1) {
    // nextClose_[i]: the first "]" at or after i (npos when none), so that a line full of
    // unmatched "[" stays linear.
    nextClose_[chars_.size()] = std::string::npos;
    for (std::size_t k = chars_.size(); k > 0; --k) {
      nextClose_[k - 1] = chars_[k - 1] == "]" ? k - 1 : nextClose_[k];
    }
  }

  std::vector<DSLRun> run() {
    std::size_t i = 0;
    const std::size_t n = chars_.size();
    while (i < n) {
      std::string_view ch = chars_[i];
      if (ch == "\\" && i + 1 < n && (chars_[i + 1] == "[" || chars_[i + 1] == "]" || chars_[i + 1] == "\\")) {
        buffer_.append(chars_[i + 1]);
        i += 2;
      } else if (ch == "<" && i + 1 < n && chars_[i + 1] == "<") {
        flush();
        std::size_t end = find(chars_, i + 2, {">", ">"});
        std::string ref = join(chars_, i + 2, end == std::string::npos ? n : end);
        runs_.emplace_back(ref, currentStyles(), ref, std::nullopt, std::nullopt, currentColor());
        i = end == std::string::npos ? n : end + 2;
      } else if (ch == "[" && nextClose_[i + 1] != std::string::npos) {
        const std::size_t close = nextClose_[i + 1];
        std::string tagText = join(chars_, i + 1, close);
        i = close + 1;
        if (tagText == "s") {
          i = media(i);
        } else if (!tagText.empty() && tagText.front() == '/') {
          flush();
          closeTag(text::toLower(std::string_view(tagText).substr(1)));
        } else {
          flush();
          openTag(tagText);
        }
      } else {
        buffer_.append(ch);
        ++i;
      }
    }
    flush();
    return std::move(runs_);
  }

 private:
  DSLRun::Styles currentStyles() const {
    DSLRun::Styles styles;
    for (const OpenTag& tag : stack_) {
      if (tag.style) styles.insert(*tag.style);
    }
    return styles;
  }

  std::optional<std::string> currentColor() const {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
      if (it->color) return it->color;
    }
    return std::nullopt;
  }

  void flush() {
    if (buffer_.empty()) return;
    runs_.emplace_back(std::move(buffer_), currentStyles(), std::nullopt, std::nullopt, std::nullopt,
                       currentColor());
    buffer_.clear();
  }

  // `from` is just after "[s]"; returns the position after "[/s]" or the end of the line.
  std::size_t media(std::size_t from) {
    flush();
    std::size_t end = find(chars_, from, {"[", "/", "s", "]"});
    std::string name = join(chars_, from, end == std::string::npos ? chars_.size() : end);
    if (DSLRun::isImageExtension(mediaExtension(name))) {
      runs_.emplace_back(std::string(), DSLRun::Styles(), std::nullopt, std::nullopt, std::move(name), std::nullopt);
    } else {
      runs_.emplace_back(std::string(kSoundText), DSLRun::Styles(), std::nullopt, std::move(name), std::nullopt,
                         std::nullopt);
    }
    return end == std::string::npos ? chars_.size() : end + 4;
  }

  void closeTag(const std::string& name) {
    for (std::size_t k = stack_.size(); k > 0; --k) {
      if (stack_[k - 1].name == name) {
        stack_.resize(k - 1);
        return;
      }
    }
  }

  void openTag(std::string_view tagText) {
    auto [word, rest] = splitFirstWord(tagText);
    OpenTag tag{text::toLower(word), styleForTag(tagText), std::nullopt};
    if (tag.name == "c") {
      std::string_view color = rest ? trimSpacesAndTabs(*rest) : std::string_view();
      tag.color = color.empty() ? std::string("green") : std::string(color);
    }
    stack_.push_back(std::move(tag));
  }

  Chars chars_;
  std::vector<std::size_t> nextClose_;
  std::string buffer_;
  std::vector<OpenTag> stack_;
  std::vector<DSLRun> runs_;
};

// A decimal integer with an optional sign and nothing else; nothing on overflow.
std::optional<int> readIndent(std::string_view digits) {
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) return std::nullopt;
  }
  if (digits.empty()) return std::nullopt;
  int value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<DSLRun::Styles> styleForTag(std::string_view tagText) {
  static constexpr std::array<std::pair<std::string_view, DSLRun::Styles>, 7> kStyles = {{
      {"b", DSLRun::Styles::bold},
      {"i", DSLRun::Styles::italic},
      {"u", DSLRun::Styles::underline},
      {"t", DSLRun::Styles::transcription},
      {"trn", DSLRun::Styles::translation},
      {"ex", DSLRun::Styles::example},
      {"p", DSLRun::Styles::label},
  }};
  std::string word = text::toLower(splitFirstWord(tagText).first);
  for (const auto& [name, style] : kStyles) {
    if (name == word) return style;
  }
  return std::nullopt;
}

std::vector<DSLRun> parseInline(std::string_view text) { return InlineParser(text).run(); }

std::pair<int, std::vector<DSLRun>> parseLine(std::string_view line) {
  int indent = 0;
  std::string_view rest = line;
  Chars chars = text::graphemes(line);
  if (chars.size() >= 2 && chars[0] == "[" && chars[1] == "m") {
    std::size_t close = find(chars, 0, {"]"});
    if (close != std::string::npos) {
      std::string digits = join(chars, 2, close);
      if (std::optional<int> value = readIndent(digits)) {
        indent = *value;
        const std::size_t after = static_cast<std::size_t>(chars[close].data() - line.data()) + chars[close].size();
        rest = line.substr(after);
      }
    }
  }
  static const text::Regex kComment("\\{\\{[^}]*\\}\\}");
  std::string withoutComments = kComment.replaceAll(rest, "");
  return {indent, parseInline(withoutComments)};
}

std::vector<DSLParagraph> parse(std::string_view body) {
  std::vector<DSLParagraph> paragraphs;
  Chars chars = text::graphemes(body);
  std::size_t pieceBegin = 0;  // byte offset
  auto takePiece = [&](std::size_t pieceEnd) {
    std::string_view piece = text::trim(body.substr(pieceBegin, pieceEnd - pieceBegin));
    if (piece.empty()) return;
    auto [indent, runs] = parseLine(piece);
    paragraphs.emplace_back(indent, std::move(runs));
  };
  for (std::string_view ch : chars) {
    if (ch == "\n") {
      const std::size_t at = static_cast<std::size_t>(ch.data() - body.data());
      takePiece(at);
      pieceBegin = at + 1;
    }
  }
  takePiece(body.size());
  return paragraphs;
}

}  // namespace DSLMarkupParser
}  // namespace tarnwick::dict
