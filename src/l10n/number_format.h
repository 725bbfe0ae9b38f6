// Whole numbers written the way a language writes them (ICU): "1,234,567" in English,
// "1.234.567" in German, "1’234’567" in Swiss German.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::l10n {

// `language` is a locale identifier ("de_CH", "de-CH", "fr"); empty means ICU's default locale
// (the process's). Falls back to plain digits if ICU cannot format.
std::string formatInteger(std::int64_t value, std::string_view language);

}  // namespace tarnwick::l10n
