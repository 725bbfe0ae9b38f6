/*
 * Gives WordNet errors their wording and category, and holds two rules for building content: which
 * texts of a synset are kept, and how a title follows from an export's file name. The exception's
 * constructor joins wording, path and underlying reason into one message, while the cause itself
 * is handed on to the base class.
 */
#include "formats/wordnet/wordnet_content.h"

#include <exception>
#include <string>

#include "base/error.h"
#include "text/unicode.h"

namespace tarnwick::wordnet {
namespace {

const char* describe(WordNetError error) {
  switch (error) {
    case WordNetError::inputTooLarge: return "WordNet input too large";
    case WordNetError::invalidXML: return "invalid WordNet XML";
    case WordNetError::invalidExport: return "invalid WordNet export";
    case WordNetError::articleBudgetExceeded: return "WordNet article budget exceeded";
  }
  return "WordNet error";
}

base::ErrorCategory categoryOf(WordNetError error) {
  switch (error) {
    case WordNetError::inputTooLarge:
    case WordNetError::articleBudgetExceeded: return base::ErrorCategory::tooLarge;
    case WordNetError::invalidXML:
    case WordNetError::invalidExport: return base::ErrorCategory::malformed;
  }
  return base::ErrorCategory::malformed;
}

// " (what went wrong underneath)" for a file found damaged by a codec (a decompression bomb, a
// cut archive member): the reader's own words say only that the file is invalid.
std::string reasonOf(const std::exception_ptr& cause) {
  if (!cause) return {};
  try {
    // Rethrowing is how the type behind an exception_ptr is found. Causes that are not
    // base::Error, or have another category, add nothing to the message and do not escape from
    // here.
    std::rethrow_exception(cause);
  } catch (const base::Error& e) {
    if (e.category() == base::ErrorCategory::malformed || e.category() == base::ErrorCategory::tooLarge) {
      return base::whatInParentheses(cause);
    }
  } catch (...) {
  }
  return {};
}

}  // namespace

WordNetException::WordNetException(WordNetError error, std::filesystem::path path, std::exception_ptr cause)
    : base::Error(categoryOf(error),
                  (path.empty() ? std::string(describe(error)) : std::string(describe(error)) + ": " + path.string()) +
                      reasonOf(cause),
                  {std::move(path), std::nullopt, cause}),
      error_(error) {}

WordNetGroup WordNetGroup::checked(std::vector<std::string> definitions, std::vector<std::string> examples) {
  WordNetGroup group;
  std::uint64_t total = 0;
  // Both calls add to the same `total`, so the limit covers definitions and examples together:
  // 40,000 bytes of one and 30,000 of the other make 70,000, over 65,536, and throw. Blank strings
  // are skipped before they are counted.
  auto keep = [&](std::vector<std::string>& from, std::vector<std::string>& to) {
    for (std::string& s : from) {
      if (text::trim(s).empty()) continue;
      total += s.size();
      if (total > kMaxSynsetText) throw WordNetException(WordNetError::articleBudgetExceeded);
      to.push_back(std::move(s));
    }
  };
  keep(definitions, group.definitions);
  keep(examples, group.examples);
  return group;
}

std::string WordNetContent::exportTitle(const std::filesystem::path& url, std::string_view fallback) {
  const std::string name = text::toLower(url.filename().string());
  static constexpr std::string_view kPrefix = "english-wordnet-";
  // The prefix has 16 bytes, so a name under 20 is refused here; this keeps the four-byte year
  // whole and the comparison at offset 20 within the string.
  if (name.size() < kPrefix.size() + 4 || name.compare(0, kPrefix.size(), kPrefix) != 0) return std::string(fallback);
  std::string year = name.substr(kPrefix.size(), 4);
  for (char c : year) {
    if (c < '0' || c > '9') return std::string(fallback);
  }
  // "english-wordnet-2024-plus.zip" gives "2024+". When the name ends right after the year, the
  // comparison sees an empty rest and does not match.
  if (name.compare(kPrefix.size() + 4, 5, "-plus") == 0) year += "+";
  return "Open English Wordnet " + year;
}

}  // namespace tarnwick::wordnet
