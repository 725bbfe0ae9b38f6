/*
 * Turns the pieces of a line that either reader reports into styled runs. Text is gathered until a
 * tag, a reference, media or the end of the line arrives; each of these flushes first, so the
 * gathered text gets the styles that were open when it was read. A line goes from begin() through
 * the reader's calls to finish(), after which the same builder can take the next line. Gathered
 * text may be only a view, so the line's bytes must stay in place until finish() returns.
 */
#include "dict/dsl_markup_runs.h"

#include "text/unicode.h"

namespace tarnwick::dict::DSLMarkupParser::internal {

namespace {

constexpr std::string_view kSoundText = "\xF0\x9F\x94\x8A";  // U+1F50A speaker with three sound waves

bool isAsciiText(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string lowerCased(std::string_view s) {
  if (!isAsciiText(s)) return text::toLower(s);
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<DSLRun::Styles> styleForLowerCaseWord(std::string_view word) {
  if (word.size() == 1) {
    switch (word[0]) {
      case 'b': return DSLRun::Styles::bold;
      case 'i': return DSLRun::Styles::italic;
      case 'u': return DSLRun::Styles::underline;
      case 't': return DSLRun::Styles::transcription;
      case 'p': return DSLRun::Styles::label;
      default: return std::nullopt;
    }
  }
  if (word == "trn") return DSLRun::Styles::translation;
  if (word == "ex") return DSLRun::Styles::example;
  return std::nullopt;
}

namespace {

std::string_view trimSpacesAndTabs(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The lower-cased extension of the last path component, empty when it has none.
std::string mediaExtension(std::string_view name) {
  // Only a dot after the last '/' counts: "a.b/c" has no extension, while "x/Pic.JPG" gives "jpg".
  std::size_t slash = name.rfind('/');
  std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  std::size_t dot = last.rfind('.');
  if (dot == std::string_view::npos) return {};
  return lowerCased(last.substr(dot + 1));
}

}  // namespace

void RunBuilder::begin(std::size_t expectedRuns) {
  runs_ = {};
  runs_.reserve(expectedRuns);
}

void RunBuilder::appendText(std::string_view text) {
  if (text.empty()) return;
  if (joined_) {
    buffer_.append(text);
  } else if (pending_.empty()) {
    pending_ = text;
  } else if (pending_.data() + pending_.size() == text.data()) {
    pending_ = std::string_view(pending_.data(), pending_.size() + text.size());
  } else {
    // An escape leaves a gap in the source: for a\[b the pieces "a" and "[b]" rule out one view,
    // so they are copied. pending_ stays non-empty meanwhile, which flush() relies on.
    buffer_.assign(pending_);
    buffer_.append(text);
    joined_ = true;
  }
}

void RunBuilder::crossReference(std::string_view ref) {
  flush();
  styledRun(ref).crossReference.emplace(ref);
}

void RunBuilder::media(std::string_view name) {
  flush();
  // Built without styledRun(), so open tags give media neither style nor colour. A name without a
  // picture extension, even an empty one, becomes a sound.
  DSLRun& run = runs_.emplace_back();
  if (DSLRun::isImageExtension(mediaExtension(name))) {
    run.imageReference.emplace(name);
  } else {
    run.text = kSoundText;
    run.soundReference.emplace(name);
  }
}

void RunBuilder::closeTag(std::string_view lowerCaseName) {
  flush();
  for (std::size_t k = stack_.size(); k > 0; --k) {
    if (stack_[k - 1].name == lowerCaseName) {
      // Tags opened inside the closed one go too: after [b][i]x[/b] neither style is left. A name
      // that matches nothing leaves the stack alone.
      stack_.resize(k - 1);
      return;
    }
  }
}

void RunBuilder::openTag(std::string_view word, std::optional<std::string_view> rest) {
  flush();
  OpenTag tag{lowerCased(word), std::nullopt, std::nullopt};
  tag.style = styleForLowerCaseWord(tag.name);
  if (tag.name == "c") {
    std::string_view color = rest ? trimSpacesAndTabs(*rest) : std::string_view();
    tag.color = color.empty() ? std::string("green") : std::string(color);
  }
  // Tags without a style are pushed as well, so that their closing tag finds them and not an outer
  // tag of the same name.
  stack_.push_back(std::move(tag));
}

std::vector<DSLRun> RunBuilder::finish() {
  flush();
  // Tags left open end with the line and must not style the next one.
  stack_.clear();
  return std::move(runs_);
}

// A new run with `text`, the union of the open tags' styles and the innermost colour.
DSLRun& RunBuilder::styledRun(std::string_view text) {
  DSLRun& run = runs_.emplace_back();
  run.text = text;
  for (const OpenTag& tag : stack_) {
    if (tag.style) run.styles.insert(*tag.style);
  }
  for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
    if (it->color) {
      run.color = it->color;
      break;
    }
  }
  return run;
}

void RunBuilder::flush() {
  if (pending_.empty()) return;
  styledRun(joined_ ? std::string_view(buffer_) : pending_);
  pending_ = {};
  joined_ = false;
}

}  // namespace tarnwick::dict::DSLMarkupParser::internal
