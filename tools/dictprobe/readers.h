// The readers dictprobe can open, chosen by file name. Adding a format is one more row in the
// table of readers.cpp.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "dict/dictionary_source.h"

namespace tarnwick::tools {

struct OpenedDictionary {
  std::shared_ptr<const dict::DictionarySource> source;
};

// The dictionary at `path` opened by the reader its name calls for; nothing when no reader
// claims the name. The reader's own errors propagate as exceptions.
std::optional<OpenedDictionary> openDictionary(const std::filesystem::path& path);

}  // namespace tarnwick::tools
