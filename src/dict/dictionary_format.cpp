/*
 * Maps each dictionary format to its fixed names through one constant table, and turns a stored
 * name back into a format by scanning that table's rows. Both directions read the same rows, so a
 * stored name finds its own format again while those names stay distinct.
 */
#include "dict/dictionary_format.h"

namespace tarnwick::dict {
namespace {

struct FormatNames {
  std::string_view stored;
  std::string_view display;
  std::string_view symbol;
};

// Indexed by the enumerator's value; the order is the declaration order.
constexpr std::array<FormatNames, 13> kNames = {{
    {"dsl", "DSL", "doc.text"},
    {"mdict", "MDict", "book.closed"},
    {"stardict", "StarDict", "book.closed"},
    {"xdxf", "XDXF", "doc.richtext"},
    {"dictd", "DictD", "doc.plaintext"},
    {"tei", "FreeDict", "doc.richtext"},
    {"wordNet", "WordNet", "doc.richtext"},
    {"lsd", "LSD", "book.closed"},
    {"appleDictionary", "Apple", "book.closed"},
    {"babylon", "Babylon", "book.closed"},
    {"zim", "ZIM", "globe"},
    {"slob", "Aard", "globe"},
    {"sdict", "SDict", "book.closed"},
}};

const FormatNames& namesOf(DictionaryFormat format) noexcept {
  // The enumerator's number is the row index, with no bounds check, so the argument must be a
  // declared enumerator: wordNet is 6 and reads the seventh row.
  return kNames[static_cast<std::size_t>(format)];
}

}  // namespace

std::string_view rawValue(DictionaryFormat format) noexcept { return namesOf(format).stored; }
std::string_view displayName(DictionaryFormat format) noexcept { return namesOf(format).display; }
std::string_view iconSystemName(DictionaryFormat format) noexcept { return namesOf(format).symbol; }

std::optional<DictionaryFormat> dictionaryFormatFromRawValue(std::string_view stored) noexcept {
  for (DictionaryFormat format : kAllDictionaryFormats) {
    if (rawValue(format) == stored) return format;
  }
  return std::nullopt;
}

}  // namespace tarnwick::dict
