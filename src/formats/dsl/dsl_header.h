// The "#" directives at the top of a DSL file.
//
// Known keys (exact, case-sensitive): NAME, INDEX_LANGUAGE, CONTENTS_LANGUAGE, SOURCE_CODE_PAGE;
// every other key lands in `other`. A later directive with the same key replaces the earlier one.
// No header line is ever refused. A plain value; parse() is pure and thread-safe.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tarnwick::dsl {

struct DSLHeader {
  std::optional<std::string> name;
  std::optional<std::string> indexLanguage;
  std::optional<std::string> contentsLanguage;
  std::optional<std::string> sourceCodePage;  // stored only: decoding never consults it
  std::map<std::string, std::string> other;

  // Stores one directive.
  void setField(std::string key, std::string value);

  // Reads directive lines from the start of `text` (LF line ends) up to the first line whose
  // first character after spaces, tabs and CRs is not "#". Blank lines never end the header.
  // Returns the header and the offset of that first card line (before its indentation), or
  // text.size() when every line is a directive or blank.
  static std::pair<DSLHeader, std::size_t> parse(std::string_view text);

  friend bool operator==(const DSLHeader&, const DSLHeader&) = default;
};

}  // namespace tarnwick::dsl
