// The files a dictionary answers from, as they were when it was opened: an index and an
// information file a reader read whole, the data file it reads articles from (both names, .dict
// and .dict.dz, since a new one of either would take over), or the dictionary file behind an
// index that answers in its place.
//
// A source keeps one and looks at it on every look-up and completion, also one that finds
// nothing: a file replaced, rewritten (size, modification or change time), removed or newly put
// in place is reported to base::FileReplacements once, so that the dictionary is opened again
// from its files — also when the look-up read no article (a word only a new data file has).
// One look is a stat of each file.
//
// Safe from many threads once built; not copyable.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "base/file_stamp.h"

namespace tarnwick::base {

class FileSetWatch {
 public:
  FileSetWatch() = default;
  FileSetWatch(const FileSetWatch&) = delete;
  FileSetWatch& operator=(const FileSetWatch&) = delete;

  using Stamp = FileStamp;

  // Adds `path` with its stamp now (none when it is not there). Before the watch is shared.
  void add(const std::filesystem::path& path);
  // Adds `path` with the stamp it had at an earlier moment (none: it was not there then), so that
  // a change made since that moment is found too. Before the watch is shared.
  void add(const std::filesystem::path& path, std::optional<Stamp> stamp);
  // The first file whose stamp differs from the one taken when it was added; nothing when none.
  std::optional<std::filesystem::path> changed() const noexcept;
  // Reports the first changed file, once for the life of the watch. True when a file has changed
  // (now or at an earlier look): the source should answer "files changing"
  // (kFilesChangingReason) rather than read. Never throws.
  bool check() const noexcept;
  // Throws base::FilesChanging when a file changed since it was added: for the end of an opening
  // that must not pair files read at different moments.
  void throwIfChanged() const;

 private:
  std::vector<std::pair<std::filesystem::path, std::optional<Stamp>>> files_;
  mutable std::atomic<bool> reported_{false};
};

}  // namespace tarnwick::base
