// An article as text for a person: structured paragraphs one per line, indented by their level;
// an unavailable article as its reason; anything else as its plain text.
#pragma once

#include <string>

#include "dict/dictionary_entry.h"

namespace tarnwick::tools {

std::string readableText(const dict::EntryMarkup& markup);

}  // namespace tarnwick::tools
