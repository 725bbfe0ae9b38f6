// The load column of the format table: how a file of each format becomes a dictionary source
// with its companion files.
//
// A load opens the file with the format's reader under the caller's opening context (its stop
// token, progress, pool and block store). Only the main reader's error leaves a load; a missing
// or unreadable companion (DSL resource archive, MDict resource file, style sheet) only leaves
// the companion out.
//
// Self-indexed formats (StarDict, dictd, Sdict, Slob, ZIM) carry their own headword index and
// always parse; the others parse too until their body index is used (index-backed loads come
// with the format adapters).
//
// Companion names are found beside the dictionary: the exact name first, then a name that
// differs only in letter case in the same folder (x.MDD, X.dsl.files.zip).
//
// Every load is stateless and may run on any thread, many at once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "dict/dictionary_source.h"
#include "dict/open_context.h"
#include "dict/uuid.h"
#include "library/library_model.h"

namespace tarnwick::library {

class IndexStorage;

// A request to load one dictionary.
struct LoadSpec {
  dict::Uuid id;
  std::filesystem::path url;
  bool enabled = true;
  bool indexingEnabled = false;
  bool fullTextEnabled = false;
  bool fuzzyEnabled = false;
  bool bodyEnabled = true;
  std::string indexKey;

  LoadSpec withIndexingEnabled(bool on) const {
    LoadSpec copy = *this;
    copy.indexingEnabled = on;
    return copy;
  }
};

struct LoadResult {
  dict::DictionarySourcePtr source;
  DictionaryCompanions companions;
};

using LoadFunction = LoadResult (*)(const LoadSpec& spec, const IndexStorage& storage, const dict::OpenContext& context);

namespace FormatLoads {

LoadResult starDict(const LoadSpec&, const IndexStorage&, const dict::OpenContext&);
LoadResult lsd(const LoadSpec&, const IndexStorage&, const dict::OpenContext&);
LoadResult babylon(const LoadSpec&, const IndexStorage&, const dict::OpenContext&);
LoadResult zim(const LoadSpec&, const IndexStorage&, const dict::OpenContext&);
LoadResult slob(const LoadSpec&, const IndexStorage&, const dict::OpenContext&);
LoadResult sdict(const LoadSpec&, const IndexStorage&, const dict::OpenContext&);
LoadResult dsl(const LoadSpec&, const IndexStorage&, const dict::OpenContext&);
LoadResult xdxf(const LoadSpec&, const IndexStorage&, const dict::OpenContext&);
LoadResult tei(const LoadSpec&, const IndexStorage&, const dict::OpenContext&);
LoadResult wordNet(const LoadSpec&, const IndexStorage&, const dict::OpenContext&);
LoadResult mdict(const LoadSpec&, const IndexStorage&, const dict::OpenContext&);
LoadResult dictd(const LoadSpec&, const IndexStorage&, const dict::OpenContext&);
LoadResult apple(const LoadSpec&, const IndexStorage&, const dict::OpenContext&);

}  // namespace FormatLoads

// The companion beside `path` named `name`: that exact name when a regular file has it, else the
// first regular file in the same folder whose name equals it without regard to ASCII letter case
// (in name order, so the answer does not depend on the folder's listing order). Never throws.
std::optional<std::filesystem::path> findCompanion(const std::filesystem::path& folder, const std::string& name);

}  // namespace tarnwick::library
