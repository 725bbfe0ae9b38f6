// How dictprobe opens a dictionary: format detection (name, then content) picks the row of the
// format table, whose load opens the file with its companions — the same road the library takes.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dict/dictionary_format.h"
#include "dict/dictionary_source.h"
#include "dict/opening_cache.h"
#include "library/library_model.h"

namespace tarnwick::tools {

struct OpenedDictionary {
  std::shared_ptr<const dict::DictionarySource> source;
  dict::DictionaryFormat format = dict::DictionaryFormat::dsl;
  library::DictionaryCompanions companions;
};

// The dictionary at `path`, detected and loaded through the format table (parallel work on the
// shared task pool); nothing when no format recognises the file. The reader's own errors
// propagate as exceptions. With `indexRoot`, the load is index-first: indexing on, the index
// storage rooted there and the index key derived from the file's content fingerprint (a file
// that cannot be fingerprinted is simply parsed). With `openings`, the readers that keep opening
// snapshots find and keep theirs there (library/format_loads.h), and dictd and StarDict the
// record of their last accepted pairing of index and data (formats/common/data_fit.h); with
// `pairings`, that record is found (and kept) there instead.
std::optional<OpenedDictionary> openDictionary(const std::filesystem::path& path,
                                               const std::optional<std::filesystem::path>& indexRoot = std::nullopt,
                                               const dict::OpeningCache* openings = nullptr,
                                               const dict::OpeningCache* pairings = nullptr);

// The opening cache of a library's storage seen without writing to it: its records are found,
// nothing is kept (a probe never changes what the library judges its files by).
class ReadOnlyOpenings final : public dict::OpeningCache {
 public:
  explicit ReadOnlyOpenings(const dict::OpeningCache& cache) : cache_(cache) {}
  std::optional<dict::SnapshotBytes> load(const dict::FileStamp& stamp, const std::filesystem::path& path,
                                          std::string_view kind) const noexcept override {
    return cache_.load(stamp, path, kind);
  }
  void store(const dict::FileStamp&, const std::filesystem::path&, std::string_view, std::string_view) const noexcept override {}

 private:
  const dict::OpeningCache& cache_;
};

// A word from the command line, refused with an error that says so when it is not valid UTF-8
// (the readers would fold it as U+FFFD and answer for another word).
const std::string& requireUtf8Word(const std::string& word);

}  // namespace tarnwick::tools
