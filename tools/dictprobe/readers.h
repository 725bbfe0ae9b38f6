// How dictprobe opens a dictionary: format detection (name, then content) picks the row of the
// format table, whose load opens the file with its companions — the same road the library takes.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "dict/dictionary_format.h"
#include "dict/dictionary_source.h"
#include "library/library_model.h"

namespace tarnwick::tools {

struct OpenedDictionary {
  std::shared_ptr<const dict::DictionarySource> source;
  dict::DictionaryFormat format = dict::DictionaryFormat::dsl;
  library::DictionaryCompanions companions;
};

// The dictionary at `path`, detected and loaded through the format table (parallel work on the
// shared task pool); nothing when no format recognises the file. The reader's own errors
// propagate as exceptions.
std::optional<OpenedDictionary> openDictionary(const std::filesystem::path& path);

}  // namespace tarnwick::tools
