// SettingsStore: the typed settings of one suite, kept in one JSON file.
//
// A suite is a name such as "standard" or the host's storage identifier; its file is
// <folder>/<suite>.json, with <folder> by default $XDG_CONFIG_HOME/Pewterbook (an absolute
// XDG_CONFIG_HOME, else ~/.config). A suite name is one plain file name: empty names, ".", "..",
// names holding "/", "..", NUL or a control character, names starting with "." and names over
// 200 bytes are refused with base::Error (malformed).
//
// Every change writes the whole suite at once: a temporary file in the same folder, fsync, rename
// over the old file, fsync of the folder. A process killed at any moment leaves the old file or
// the new one, never a mixture (a stray temporary ".<suite>.json.*" may stay behind).
//
// A change that cannot be written (a full disk, a read-only or missing folder) never throws: the
// store keeps its previous content, so what it answers stays what is on disk, the change returns
// the failure, the failure observers hear of it and it is logged. Views call a change from their
// slots as it is and read the store again when it failed (their control springs back).
//
// File format: a JSON object from key to value. Booleans, integers, texts and arrays are JSON's
// own; a double is always written with a fraction or exponent (1.0, not 1) so that it reads back
// as a double; binary data is {"$data": "<base64>"}; a dictionary is {"$dict": {...}}; a NaN or
// infinite double is {"$double": "nan" | "inf" | "-inf"}.
//
// A damaged file (not JSON, not an object, over 16 MiB, nested deeper than 64) reads as an empty
// suite, and isDamaged() says so. Values that cannot be decoded inside an intact file are left
// out one by one. The damaged file stays untouched until the next change: that write first moves
// it aside to "<suite>.json.damaged" (replacing an earlier one), so that its content can still be
// recovered by hand, and then writes the new file.
//
// open() returns the one store object of a file for the whole process, so every holder sees every
// change. Thread-safe. Observers are called after the change was written, on the thread that
// made it, outside the store's lock; they may read the store and make further changes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/observable.h"
#include "settings/settings_value.h"

namespace tarnwick::settings {

inline constexpr std::string_view kProductFolder = "Pewterbook";

// A change the store could not write: the key, the developer's reason (for logs) and the errno
// behind it, from which a view words the user's message.
struct SettingWriteFailure {
  std::string key;
  std::string reason;
  int error = 0;
};

// What a change did: true when the store holds the change (also when there was nothing to write),
// else the failure.
struct WriteResult {
  std::optional<SettingWriteFailure> failure;
  explicit operator bool() const noexcept { return !failure; }
};

class SettingsStore : public std::enable_shared_from_this<SettingsStore> {
 public:
  // The key that changed and its new value (nothing when it was removed).
  using Observer = std::function<void(const std::string& key, const std::optional<Value>& value)>;
  using FailureObserver = std::function<void(const SettingWriteFailure& failure)>;

  // $XDG_CONFIG_HOME/Pewterbook, or ~/.config/Pewterbook. Throws base::Error (notFound) when
  // neither variable gives an absolute folder.
  static std::filesystem::path defaultFolder();

  // True when `suite` may name a suite file (see the file comment).
  static bool isValidSuiteName(std::string_view suite) noexcept;

  // The store of <folder>/<suite>.json (folder: defaultFolder() when not given), read at once.
  // Throws base::Error (malformed) for a refused suite name, and for a file that exists but
  // cannot be read (unreadable). A missing file or folder is an empty suite; the folder is made
  // at the first change.
  static std::shared_ptr<SettingsStore> open(std::string_view suite,
                                             std::optional<std::filesystem::path> folder = std::nullopt);

  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  const std::string& suite() const noexcept { return suite_; }
  const std::filesystem::path& path() const noexcept { return path_; }
  // The file could not be parsed when it was read; cleared by the next successful change.
  bool isDamaged() const;

  std::optional<Value> value(std::string_view key) const;
  std::optional<bool> boolean(std::string_view key) const;
  std::optional<std::int64_t> integer(std::string_view key) const;
  std::optional<double> number(std::string_view key) const;
  std::optional<std::string> text(std::string_view key) const;
  std::optional<Data> data(std::string_view key) const;
  std::vector<std::string> keys() const;

  // Stores `value` under `key` and writes the suite. When the file cannot be written the store
  // keeps its previous content and the result holds the failure (see the file comment). Storing
  // a value equal to the current one writes nothing and notifies nobody.
  WriteResult set(const std::string& key, Value value);
  // Removes `key` (nothing happens when it is absent), with the same result.
  WriteResult remove(const std::string& key);

  // Calls `observer` for every change of `key`, until the subscription is dropped.
  runtime::Subscription observe(std::string key, Observer observer);
  // Calls `observer` for every change of any key of the suite.
  runtime::Subscription observeAll(Observer observer);
  // Calls `observer` for every change of the suite that could not be written, after the store
  // kept its previous content, on the changing thread, outside the store's lock.
  runtime::Subscription observeFailures(FailureObserver observer);

 private:
  struct Watcher {
    std::optional<std::string> key;
    Observer observer;          // empty for a failure watcher
    FailureObserver failed;     // empty for a change watcher
    std::shared_ptr<runtime::Subscription::Slot> slot;
  };

  SettingsStore(std::string suite, std::filesystem::path folder);
  void load();
  WriteResult change(const std::string& key, std::optional<Value> value);
  // The suite written to its file, or why it could not be.
  std::optional<SettingWriteFailure> writeLocked(const std::string& key, const std::map<std::string, Value>& values);
  runtime::Subscription addWatcher(Watcher watcher);
  std::vector<Watcher> liveWatchers();

  const std::string suite_;
  const std::filesystem::path folder_;
  const std::filesystem::path path_;
  mutable std::mutex mutex_;
  std::map<std::string, Value, std::less<>> values_;
  bool damaged_ = false;
  std::mutex watchersMutex_;
  std::vector<Watcher> watchers_;
};

}  // namespace tarnwick::settings
