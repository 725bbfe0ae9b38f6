// The readers' opening snapshots (dict/opening_cache.h) kept as files in one folder: the
// library's R/Openings (IndexStorage::openingsDirectory()), or any folder a tool names.
//
// One file per dictionary file and kind, named by a digest of both, written to a temporary
// name and renamed into place, so a reader never sees half a file and two processes writing at
// once leave one whole file. Each file repeats what it was made for (kind, path, stamp, fold
// version with the ICU version) and load() checks all of it. The folder is a cache: a
// snapshot is only ever an answer the reader would have built itself, so the folder may be
// deleted at any time. After each store the folder is pruned to its byte budget, the least
// recently stored files first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "dict/opening_cache.h"

namespace tarnwick::library {

class OpeningCacheFolder final : public dict::OpeningCache {
 public:
  static constexpr std::uint64_t kDefaultBudgetBytes = 512ull << 20;
  // A snapshot larger than this is neither stored nor read.
  static constexpr std::uint64_t kMaxSnapshotBytes = 1ull << 30;

  // Creates nothing until the first store.
  explicit OpeningCacheFolder(std::filesystem::path folder, std::uint64_t budgetBytes = kDefaultBudgetBytes)
      : folder_(std::move(folder)), budget_(budgetBytes) {}

  std::optional<dict::SnapshotBytes> load(const dict::FileStamp& stamp, const std::filesystem::path& path,
                                  std::string_view kind) const noexcept override;
  void store(const dict::FileStamp& stamp, const std::filesystem::path& path, std::string_view kind,
             std::string_view bytes) const noexcept override;
  // Parts are read with pread through the process-wide descriptor pool (base::PooledFile), so
  // an open snapshot holds no descriptor of its own; a later store or prune replaces or unlinks
  // the name, and a part read after the pool closed the descriptor then fails (the reader answers
  // from its own parse) rather than come from another snapshot. Its discard() removes the file
  // while its name still holds it.
  std::shared_ptr<const dict::SnapshotFile> open(const dict::FileStamp& stamp, const std::filesystem::path& path,
                                                 std::string_view kind) const noexcept override;

  const std::filesystem::path& folder() const noexcept { return folder_; }

  // A snapshot file in the folder and the dictionary file it was made for (as its header says).
  struct Stored {
    std::filesystem::path file;
    std::optional<std::filesystem::path> source;  // none: not a readable snapshot header
    std::uint64_t bytes = 0;
  };
  // Every snapshot file in the folder (its ".open" files; temporary files being written are not
  // listed); empty when the folder is missing. Reads only each file's header.
  std::vector<Stored> stored() const noexcept;
  // Removes the snapshot of `path` under `kind`, if there is one. Never throws.
  void forget(const std::filesystem::path& path, std::string_view kind) const noexcept;
  // The file that holds (or would hold) the snapshot of `path` under `kind`.
  std::filesystem::path fileFor(const std::filesystem::path& path, std::string_view kind) const;

 private:
  void prune() const noexcept;
  std::filesystem::path folder_;
  std::uint64_t budget_;
};

}  // namespace tarnwick::library
