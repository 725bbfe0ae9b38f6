/*
 * Expands an interface text in one pass from left to right. Sequential placeholders draw on a
 * shared counter, positional ones index the arguments directly, and both turn an argument into
 * text the same way. Inserted text is never scanned again, so a percent sign inside an argument
 * stays literal.
 */
#include "l10n/placeholders.h"

#include <charconv>

namespace tarnwick::l10n {
namespace {

std::string plainNumber(std::int64_t value, std::string_view) { return std::to_string(value); }

std::string argumentText(const Argument& argument, std::string_view language, NumberFormatter formatNumber) {
  if (const auto* text = std::get_if<std::string>(&argument)) return *text;
  return formatNumber(std::get<std::int64_t>(argument), language);
}

}  // namespace

std::string substitutePlaceholders(std::string_view text, std::span<const Argument> arguments,
                                   std::string_view language, NumberFormatter formatNumber) {
  // A null formatter means plain digits; argumentText calls the pointer without checking it.
  if (formatNumber == nullptr) formatNumber = plainNumber;
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t next = 0;  // the argument the next sequential placeholder takes
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // A percent sign at the very end has nothing after it and is copied, which also keeps
    // rest.front() below valid.
    if (c != '%' || i + 1 >= text.size()) {
      out += c;
      ++i;
      continue;
    }
    const std::string_view rest = text.substr(i + 1);
    if (rest.front() == '%') {
      out += '%';
      i += 2;
      continue;
    }
    if (rest.front() == '@') {
      if (next < arguments.size()) {
        out += argumentText(arguments[next++], language, formatNumber);
      } else {
        out += "%@";
      }
      i += 2;
      continue;
    }
    const bool isLong = rest.starts_with("ld");
    if (rest.front() == 'd' || isLong) {
      const std::size_t length = isLong ? 3 : 2;
      if (next < arguments.size()) {
        out += argumentText(arguments[next++], language, formatNumber);
      } else {
        out.append(text.substr(i, length));
      }
      i += length;
      continue;
    }
    // %n$@: a positional argument.
    std::size_t position = 0;
    const char* begin = rest.data();
    const char* end = rest.data() + rest.size();
    const auto [stop, error] = std::from_chars(begin, end, position);
    const std::size_t digits = static_cast<std::size_t>(stop - begin);
    // A number too large for size_t sets error, so its percent sign is copied alone and its digits
    // follow as ordinary text.
    if (error == std::errc{} && digits > 0 && rest.size() >= digits + 2 && rest[digits] == '$' &&
        rest[digits + 1] == '@') {
      // For "%12$@" digits is 2 and length 5. The counter next does not move: "%2$@ %@" with "a"
      // and "b" gives "b a".
      const std::size_t length = 1 + digits + 2;
      if (position >= 1 && position <= arguments.size()) {
        out += argumentText(arguments[position - 1], language, formatNumber);
      } else {
        out.append(text.substr(i, length));
      }
      i += length;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace tarnwick::l10n
