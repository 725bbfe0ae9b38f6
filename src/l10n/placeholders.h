// Fills the placeholders of an interface text with its arguments. Translations are data, so a
// text is never handed to printf: only the placeholders below are understood, each is bounded
// by the arguments actually given, and anything else is copied as written.
//   %@      the next argument, as text
//   %n$@    argument n (from 1), as text
//   %d %ld  the next argument, as a whole number (a text argument is copied as it is)
//   %%      a percent sign
// A placeholder without a matching argument stays in the text unchanged.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace tarnwick::l10n {

using Argument = std::variant<std::string, std::int64_t>;

// Formats whole numbers; the default writes plain decimal digits.
using NumberFormatter = std::string (*)(std::int64_t value, std::string_view language);

std::string substitutePlaceholders(std::string_view text, std::span<const Argument> arguments,
                                   std::string_view language = {}, NumberFormatter formatNumber = nullptr);

}  // namespace tarnwick::l10n
