// The name dictprobe prints for an entry's kind of markup.
#pragma once

#include <string_view>

#include "dict/dictionary_entry.h"

namespace tarnwick::tools {

inline std::string_view markupName(dict::EntryMarkup::Kind kind) {
  switch (kind) {
    case dict::EntryMarkup::Kind::rawText: return "text";
    case dict::EntryMarkup::Kind::html: return "html";
    case dict::EntryMarkup::Kind::structured: return "structured";
    case dict::EntryMarkup::Kind::unavailable: return "unavailable";
  }
  return "unavailable";
}

}  // namespace tarnwick::tools
