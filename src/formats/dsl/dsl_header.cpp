/*
 * Splits the "#" lines that open a text into keys and values and finds where the cards begin.
 * DSLHeader::parse walks the lines, parseDirective trims each directive, and setField files the
 * result, so a repeated key overwrites its earlier value.
 */
#include "formats/dsl/dsl_header.h"

namespace tarnwick::dsl {
namespace {

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// `line` starts at its "#" and runs to its end (no LF).
void parseDirective(std::string_view line, DSLHeader& header) {
  std::string_view rest = line.substr(1);
  const std::size_t gap = rest.find_first_of(" \t");
  // A key with no space or tab after it is still recorded, with an empty value.
  if (gap == std::string_view::npos) {
    header.setField(std::string(rest), std::string());
    return;
  }
  std::string_view key = rest.substr(0, gap);
  std::string_view value = rest.substr(gap + 1);
  while (!value.empty() && isSpaceOrTab(value.front())) value.remove_prefix(1);
  while (!value.empty() && (isSpaceOrTab(value.back()) || value.back() == '\r')) value.remove_suffix(1);
  // The size test keeps a lone quote from counting as both ends. For #NAME "Abc" the gap is 4 and
  // the stored value is Abc.
  if (value.size() > 1 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  header.setField(std::string(key), std::string(value));
}

}  // namespace

void DSLHeader::setField(std::string key, std::string value) {
  if (key == "NAME") {
    name = std::move(value);
  } else if (key == "INDEX_LANGUAGE") {
    indexLanguage = std::move(value);
  } else if (key == "CONTENTS_LANGUAGE") {
    contentsLanguage = std::move(value);
  } else if (key == "SOURCE_CODE_PAGE") {
    sourceCodePage = std::move(value);
  } else {
    other[std::move(key)] = std::move(value);
  }
}

std::pair<DSLHeader, std::size_t> DSLHeader::parse(std::string_view text) {
  DSLHeader header;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    std::size_t first = pos;
    while (first < eol && (isSpaceOrTab(text[first]) || text[first] == '\r')) ++first;
    if (first < eol) {
      // Returns pos, not first, so the card line keeps its indentation.
      if (text[first] != '#') return {std::move(header), pos};
      parseDirective(text.substr(first, eol - first), header);
    }
    // Steps past the LF; a last line without one puts pos at text.size(), which ends the loop.
    pos = eol < text.size() ? eol + 1 : eol;
  }
  return {std::move(header), text.size()};
}

}  // namespace tarnwick::dsl
