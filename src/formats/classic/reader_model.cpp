/*
 * Maps formats to their stored names and back, and turns an entry's markup into displayable HTML,
 * wrapping a plain-text reason in a short notice.
 */
#include "formats/classic/reader_model.h"

#include "dict/html_escape.h"

namespace tarnwick::classic {

std::string_view rawValue(DictionaryFormat format) noexcept {
  switch (format) {
    case DictionaryFormat::appleDictionary:
      return "appleDictionary";
    case DictionaryFormat::babylon:
      return "babylon";
    case DictionaryFormat::sdict:
      return "sdict";
    case DictionaryFormat::dictd:
      return "dictd";
    case DictionaryFormat::tei:
      return "tei";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

// Searches through rawValue(), so both directions share one set of names; an unknown or empty
// string gives nullopt.
std::optional<DictionaryFormat> dictionaryFormatFromRawValue(std::string_view stored) noexcept {
  for (DictionaryFormat format : kAllDictionaryFormats) {
    if (rawValue(format) == stored) return format;
  }
  return std::nullopt;
}

std::string EntryMarkup::htmlForm() const {
  if (const auto* html = std::get_if<Html>(&body_)) return html->html;
  const std::string& reason = std::get<Unavailable>(body_).reason;
  std::string out = "<p>Article unavailable: ";
  // Only a size estimate: escaping may lengthen the reason, and the string then grows as usual.
  out.reserve(out.size() + reason.size() + 8);
  dict::appendEscapedHtml(out, reason);
  out += "</p>";
  return out;
}

}  // namespace tarnwick::classic
