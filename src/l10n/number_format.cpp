/*
 * Writes an integer through ICU's number formatter in the given locale, with plain decimal digits
 * as the fallback.
 */
#include "l10n/number_format.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include "l10n/language_matching.h"

namespace tarnwick::l10n {

std::string formatInteger(std::int64_t value, std::string_view language) {
  const icu::Locale locale =
      language.empty() ? icu::Locale::getDefault() : icu::Locale(withoutEncoding(language).c_str());
  UErrorCode status = U_ZERO_ERROR;
  const auto formatted = icu::number::NumberFormatter::withLocale(locale).formatInt(value, status);
  // Formatting and the conversion to text report failure separately, so each is checked; either
  // way the caller still gets the number.
  if (U_FAILURE(status)) return std::to_string(value);
  const icu::UnicodeString text = formatted.toString(status);
  if (U_FAILURE(status)) return std::to_string(value);
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace tarnwick::l10n
