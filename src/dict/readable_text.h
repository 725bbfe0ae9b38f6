// An article as text for a person (dictprobe prints it, the reader window shows it until
// articles are rendered): structured paragraphs one per line, indented by their level; an
// unavailable article as its reason; anything else as its plain text.
#pragma once

#include <string>

#include "dict/dictionary_entry.h"

namespace tarnwick::dict {

std::string readableText(const EntryMarkup& markup);

}  // namespace tarnwick::dict
