// The string tables of the interface texts: one JSON object per module and language, English
// text → translated text, in <folder>/<module>/<code>.json.
//
// The program's tables are installed with it: the folder is $TARNWICK_L10N_DIR when that is set
// (even if it does not exist), else the first of <exe folder>/share/tarnwick/l10n,
// <exe folder>/../share/tarnwick/l10n, … up to three levels above the executable's folder (the
// installed layout bin/ + share/, and the build tree, where the tables are copied to
// <build>/share/tarnwick/l10n). No folder found, a missing table or a damaged one (not a JSON
// object, over 4 MiB) is no error: its texts fall back to the English key, and the process goes
// on. Non-text entries of a table are ignored.
//
// Each table is read once, on first use, and kept for the life of the tables object. Thread-safe.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tarnwick::l10n {

class StringTables {
 public:
  // Tables read from `folder`; no folder: every look-up misses.
  explicit StringTables(std::optional<std::filesystem::path> folder);

  // The process's tables, their folder found once as described above.
  static const StringTables& shared();
  // The folder the process's tables come from, as found by the rule above; nothing when none.
  static std::optional<std::filesystem::path> findInstalledFolder();

  const std::optional<std::filesystem::path>& folder() const noexcept { return folder_; }

  // The translation of `key` in the table of `module` and `code`; nothing when there is none.
  std::optional<std::string> lookup(std::string_view module, std::string_view code, std::string_view key) const;

 private:
  using Table = std::map<std::string, std::string, std::less<>>;
  std::shared_ptr<const Table> table(std::string_view module, std::string_view code) const;

  std::optional<std::filesystem::path> folder_;
  mutable std::mutex mutex_;
  mutable std::unordered_map<std::string, std::shared_ptr<const Table>> tables_;
};

}  // namespace tarnwick::l10n
