/*
 * Compiles a pattern once and runs it through ICU, with a new matcher for each call so that calls
 * share only the compiled pattern. The two searching functions run directly over the caller's
 * UTF-8, which makes ICU's match positions byte offsets; replacement converts to UTF-16 and back
 * instead. Each call sets its memory and work bounds before searching. Every search status has to
 * be checked, because a search stopped by a bound otherwise looks just like one that found
 * nothing.
 */
#include "text/regex.h"

#include <algorithm>
#include <climits>

#include <unicode/parseerr.h>
#include <unicode/regex.h>
#include <unicode/utext.h>

#include "text/icu_bridge.h"

namespace tarnwick::text {

namespace {

// ICU keeps its backtracking state on the heap; this bounds it per match (ICU's own default is
// 8 MiB, which patterns such as "(a|b)*" exhaust on a few hundred KiB of text).
constexpr int32_t kBacktrackLimitBytes = 256 * 1024 * 1024;

void check(UErrorCode status, const char* what) {
  if (U_FAILURE(status)) throw RegexError(std::string(what) + ": " + u_errorName(status));
}

// A UTF-8 UText over `text`, closed on scope exit. Native indices are byte offsets.
class Utf8Text {
 public:
  // The UText refers to the caller's bytes without copying them, so they must outlive this object.
  // A view with a null pointer is replaced by an empty literal.
  explicit Utf8Text(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    utext_openUTF8(&ut_, text.empty() ? "" : text.data(), static_cast<int64_t>(text.size()), &status);
    check(status, "cannot open text");
  }
  ~Utf8Text() { utext_close(&ut_); }
  Utf8Text(const Utf8Text&) = delete;
  Utf8Text& operator=(const Utf8Text&) = delete;
  UText* get() { return &ut_; }

 private:
  UText ut_ = UTEXT_INITIALIZER;
};

// Reads the matcher's current position, so it is valid only straight after a find() that returned
// true. Group 0 is the whole match, hence the one extra slot.
RegexMatch currentMatch(const icu::RegexMatcher& matcher) {
  RegexMatch match;
  const int32_t groups = matcher.groupCount();
  match.groups.resize(static_cast<std::size_t>(groups) + 1);
  for (int32_t g = 0; g <= groups; ++g) {
    UErrorCode status = U_ZERO_ERROR;
    const int64_t start = matcher.start64(g, status);
    const int64_t end = matcher.end64(g, status);
    check(status, "cannot read match");
    // ICU reports -1 for such a group; the slot keeps its defaults, offset npos and length 0.
    if (start < 0) continue;  // the group took no part
    auto& range = match.groups[static_cast<std::size_t>(g)];
    range.offset = static_cast<std::size_t>(start);
    range.length = static_cast<std::size_t>(end - start);
  }
  return match;
}

}  // namespace

// `text` must be the text that was searched, since only offsets are stored. An unknown group, one
// that took no part and a range outside `text` all give an empty view. The length is compared with
// what remains after the offset, because adding offset and length could wrap around.
std::string_view RegexMatch::group(std::string_view text, std::size_t i) const {
  if (i >= groups.size()) return {};
  const Range& r = groups[i];
  if (r.offset == std::string::npos || r.offset > text.size() || r.length > text.size() - r.offset) {
    return {};
  }
  return text.substr(r.offset, r.length);
}

struct Regex::Impl {
  std::unique_ptr<icu::RegexPattern> pattern;
  int workLimit = 0;

  std::unique_ptr<icu::RegexMatcher> matcher(std::size_t textSize) const {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(status));
    check(status, "cannot create matcher");
    m->setStackLimit(kBacktrackLimitBytes, status);
    check(status, "cannot set stack limit");
    if (workLimit > 0) {
      // The budget grows with the text: at 25,000 units, 1 MiB adds 1,048,576 / 512 = 2,048,
      // giving 27,048. The sum is capped to fit ICU's int32_t. With a workLimit of 0 this is
      // skipped and ICU's default, no time limit, stays.
      const std::size_t limit = static_cast<std::size_t>(workLimit) + textSize / 512;
      m->setTimeLimit(static_cast<int32_t>(std::min<std::size_t>(limit, INT32_MAX)), status);
    }
    check(status, "cannot set work limit");
    return m;
  }
};

Regex::Regex(std::string_view pattern, RegexOptions options) : impl_(std::make_unique<Impl>()) {
  if (pattern.size() > static_cast<std::size_t>(INT32_MAX)) throw RegexError("pattern too long");
  // Negative limits count as 0, meaning no limit.
  impl_->workLimit = options.workLimit > 0 ? options.workLimit : 0;
  uint32_t flags = 0;
  if (options.caseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
  if (options.dotMatchesLineBreaks) flags |= UREGEX_DOTALL;
  const icu::UnicodeString source =
      icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
  UParseError parseError{};
  UErrorCode status = U_ZERO_ERROR;
  impl_->pattern.reset(icu::RegexPattern::compile(source, flags, parseError, status));
  if (U_FAILURE(status) || !impl_->pattern) {
    throw RegexError("invalid regular expression \"" + std::string(pattern) + "\": " + u_errorName(status) +
                     " at offset " + std::to_string(parseError.offset));
  }
}

// These are defaulted here, where Impl is complete, as the unique_ptr needs that to delete it. A
// moved-from Regex has no Impl and may only be destroyed or assigned to.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::optional<RegexMatch> Regex::firstMatch(std::string_view text) const {
  auto matcher = impl_->matcher(text.size());
  Utf8Text input(text);
  UErrorCode status = U_ZERO_ERROR;
  matcher->reset(input.get());
  const bool found = matcher->find(status);
  // Must come before `found` is looked at: find() also returns false when it hits a bound.
  check(status, "matching failed");
  if (!found) return std::nullopt;
  return currentMatch(*matcher);
}

std::vector<RegexMatch> Regex::allMatches(std::string_view text) const {
  auto matcher = impl_->matcher(text.size());
  Utf8Text input(text);
  matcher->reset(input.get());
  std::vector<RegexMatch> matches;
  UErrorCode status = U_ZERO_ERROR;
  // After an empty match ICU's find() moves forward before searching again, so a pattern that can
  // match nothing still ends. An error ends the loop too, and the check below then throws the
  // partial list away.
  while (matcher->find(status)) {
    matches.push_back(currentMatch(*matcher));
  }
  check(status, "matching failed");
  return matches;
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacement) const {
  icu::UnicodeString input;
  detail::assignUtf8(input, text);
  icu::UnicodeString replacementText;
  detail::assignUtf8(replacementText, replacement);
  auto matcher = impl_->matcher(text.size());
  // The matcher refers to `input` rather than copying it, so the string must stay alive and
  // unchanged until the tail has been appended.
  matcher->reset(input);
  // ICU's own replaceAll() drops a search error (a time-out ends it early with a silently
  // truncated result), so the loop is spelled out with a status on every search.
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString result;
  while (matcher->find(status)) {
    // Appends the text since the previous match and then the expanded replacement. Replacing
    // digits in "a1b2c" with "#" gives "a#", then "a#b#", and appendTail adds "c". A reference to
    // a group the pattern lacks fails here.
    matcher->appendReplacement(result, replacementText, status);
    check(status, "replacement failed");
  }
  check(status, "matching failed");
  matcher->appendTail(result);
  std::string out;
  detail::appendUtf8(out, result);
  return out;
}

}  // namespace tarnwick::text
