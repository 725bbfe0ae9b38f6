// The dictionary formats the reader knows, their stored names and their display names.
//
// The stored name (rawValue) is persisted by the format registry, the index meta data
// ("format") and backup files, so it never changes. Values are plain enumerators: freely
// copied and shared between threads.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace tarnwick::dict {

enum class DictionaryFormat {
  dsl,
  mdict,
  stardict,
  xdxf,
  dictd,
  tei,
  wordNet,
  lsd,
  appleDictionary,
  babylon,
  zim,
  slob,
  sdict,
};

// Every format in declaration order.
inline constexpr std::array<DictionaryFormat, 13> kAllDictionaryFormats = {
    DictionaryFormat::dsl,      DictionaryFormat::mdict,           DictionaryFormat::stardict,
    DictionaryFormat::xdxf,     DictionaryFormat::dictd,           DictionaryFormat::tei,
    DictionaryFormat::wordNet,  DictionaryFormat::lsd,             DictionaryFormat::appleDictionary,
    DictionaryFormat::babylon,  DictionaryFormat::zim,             DictionaryFormat::slob,
    DictionaryFormat::sdict,
};

// The persisted name: exactly the enumerator's name ("dsl", "wordNet", "appleDictionary" …).
std::string_view rawValue(DictionaryFormat format) noexcept;

// The label shown to the user ("DSL", "FreeDict", "Aard" …).
std::string_view displayName(DictionaryFormat format) noexcept;

// A system symbol name kept with the format (nothing reads it at present).
std::string_view iconSystemName(DictionaryFormat format) noexcept;

// Parses a stored name. Exact match, case included: "wordNet" is a format, "wordnet" is not.
std::optional<DictionaryFormat> dictionaryFormatFromRawValue(std::string_view stored) noexcept;

}  // namespace tarnwick::dict
