// Accounting of the bytes read from files, for tests that check what an opening reads (a second
// library start must read snapshots, not dictionaries' index files whole). Off unless a test sets
// a hook: then every RegularFile read (pread) reports its path and length. The mappings a reader
// holds while it opens (codec::OpeningMap) are not counted.
//
// Threading: the hook is called on whatever thread reads and must be thread-safe; set and clear
// it while no file is being read.
#pragma once

#include <cstdint>
#include <filesystem>

namespace tarnwick::base::ReadAccounting {

using Hook = void (*)(const std::filesystem::path& path, std::uint64_t bytes);

// Sets (or, with nullptr, clears) the process-wide hook.
void setHook(Hook hook) noexcept;
// Reports `bytes` read from `path` when a hook is set.
void report(const std::filesystem::path& path, std::uint64_t bytes) noexcept;

}  // namespace tarnwick::base::ReadAccounting
