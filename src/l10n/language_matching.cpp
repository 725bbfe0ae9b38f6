/*
 * Picks one of a fixed list of language codes for a list of wanted locales, and reads those wishes
 * from the process environment. The constructor keeps ICU's locales in the same order as the
 * codes, so the index of a match leads straight back to its code. When ICU cannot be set up, the
 * matcher stays null and choose() gives the first code whatever is asked.
 */
#include "l10n/language_matching.h"

#include <unicode/localematcher.h>
#include <unicode/locid.h>

#include <cstdlib>
#include <memory>

namespace tarnwick::l10n {

struct LanguageMatcher::Icu {
  std::vector<icu::Locale> supported;
  std::unique_ptr<icu::LocaleMatcher> matcher;
};

namespace {

icu::Locale localeOf(std::string_view identifier) {
  return icu::Locale(withoutEncoding(identifier).c_str());
}

}  // namespace

std::string withoutEncoding(std::string_view identifier) {
  const auto cut = identifier.find_first_of(".@");
  return std::string(identifier.substr(0, cut));
}

// ICU calls share one status, so a single code that does not parse leaves the whole matcher unset,
// not just that language.
LanguageMatcher::LanguageMatcher(std::vector<std::string> codes) : codes_(std::move(codes)), icu_(new Icu) {
  UErrorCode status = U_ZERO_ERROR;
  for (const auto& code : codes_) icu_->supported.push_back(icu::Locale::forLanguageTag(code, status));
  if (U_FAILURE(status)) return;
  icu::LocaleMatcher::Builder builder;
  builder.setSupportedLocales(icu_->supported.begin(), icu_->supported.end());
  builder.setDefaultLocale(nullptr);
  auto matcher = std::make_unique<icu::LocaleMatcher>(builder.build(status));
  if (U_SUCCESS(status)) icu_->matcher = std::move(matcher);
}

LanguageMatcher::~LanguageMatcher() { delete icu_; }

const std::string& LanguageMatcher::choose(std::span<const std::string> preferences) const {
  if (icu_->matcher) {
    for (const auto& preference : preferences) {
      if (preference.empty()) continue;
      const icu::Locale desired = localeOf(preference);
      if (desired.isBogus()) continue;
      UErrorCode status = U_ZERO_ERROR;
      const auto result = icu_->matcher->getBestMatchResult(desired, status);
      const int32_t index = result.getSupportedIndex();
      // ICU reports index -1 when nothing matched, even if it offers a default locale, so the loop
      // goes on to the next preference.
      if (U_SUCCESS(status) && index >= 0 && static_cast<std::size_t>(index) < codes_.size()) return codes_[index];
    }
  }
  return codes_.front();
}

// The environment is read anew on each call. LANGUAGE "sv:de" with LANG "en_US.UTF-8" gives sv,
// de, en_US; duplicates stay.
std::vector<std::string> processPreferredLanguages() {
  std::vector<std::string> out;
  auto add = [&](std::string_view identifier) {
    std::string plain = withoutEncoding(identifier);
    if (plain.empty() || plain == "C" || plain == "POSIX") return;
    out.push_back(std::move(plain));
  };
  if (const char* list = std::getenv("LANGUAGE"); list != nullptr) {
    std::string_view rest(list);
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      add(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
      // A variable set to "C" adds nothing, yet still ends the search, so LC_ALL=C hides LANG.
      add(value);
      break;  // the first one set is the one in force
    }
  }
  return out;
}

}  // namespace tarnwick::l10n
