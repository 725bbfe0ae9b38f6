/*
 * Keeps a suite's settings in memory and mirrors them to one JSON file. open() hands out one
 * shared store per file and loads it before anyone else can see it. Each change builds the next
 * content, writes it, and only then updates memory, so memory never runs ahead of the file. Two
 * locks divide the state: mutex_ guards the values and the damaged flag, watchersMutex_ the
 * watcher list. Observers are called after both are released. encode() and decode() translate
 * between typed values and tagged JSON.
 */
#include "settings/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <system_error>
#include <unordered_map>

#include "settings/json_depth.h"
#include "base/atomic_file.h"
#include "base/error.h"
#include "base/regular_file.h"
#include "runtime/log.h"

namespace tarnwick::settings {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::uint64_t kMaxFileBytes = 16u << 20;
constexpr int kMaxDepth = 64;
// Counted in bytes, not characters; with ".json.damaged" added the longest name is 213 bytes.
constexpr std::size_t kMaxSuiteBytes = 200;

const runtime::Logger& storeLog() {
  // Allocated once and never destroyed, so logging still works while other static objects are
  // being torn down at exit.
  static const runtime::Logger& log = *new runtime::Logger("org.tarnwick.settings", "store");
  return log;
}

// --- base64 (RFC 4648, with padding) ---

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every three bytes become four characters of six bits each; one or two left-over bytes are padded
// with "=". The single byte 0x4D gives the indices 19 and 16, hence "TQ==".
std::string encodeBase64(const Data& data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const std::size_t rest = data.size() - i;
  if (rest > 0) {
    std::uint32_t n = std::uint32_t{data[i]} << 16;
    if (rest == 2) n |= std::uint32_t{data[i + 1]} << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Strict inverse of encodeBase64: no white space, and a length that is a multiple of four. Empty
// text gives empty data, not a failure.
std::optional<Data> decodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::array<int, 256> table{};
  table.fill(-1);
  for (int k = 0; k < 64; ++k) table[static_cast<unsigned char>(kAlphabet[k])] = k;
  Data out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::uint32_t n = 0;
    int padding = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      // Padding counts only as the third or fourth character of the last group. The shift keeps
      // the bits in place, so "TQ==" still has its byte 0x4D at bit 16.
      if (c == '=' && last && k >= 2) {
        ++padding;
        n <<= 6;
        continue;
      }
      // A digit after padding, as in "TQ=A", is refused along with characters outside the
      // alphabet.
      if (padding > 0 || table[c] < 0) return std::nullopt;
      n = (n << 6) | static_cast<std::uint32_t>(table[c]);
    }
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (padding < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (padding < 1) out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
}

// --- JSON form of values ---

json encode(const Value& value) {
  return std::visit(
      [](const auto& v) -> json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, double>) {
          // JSON has no notation for NaN or infinity, so these go out as tagged words.
          if (std::isnan(v)) return json{{"$double", "nan"}};
          if (std::isinf(v)) return json{{"$double", v > 0 ? "inf" : "-inf"}};
          return json(v);
        } else if constexpr (std::is_same_v<T, Data>) {
          return json{{"$data", encodeBase64(v)}};
        } else if constexpr (std::is_same_v<T, Value::Array>) {
          json array = json::array();
          for (const auto& element : v) array.push_back(encode(element));
          return array;
        } else if constexpr (std::is_same_v<T, Value::Dictionary>) {
          json object = json::object();
          for (const auto& [key, element] : v) object[key] = encode(element);
          // The wrapper keeps a dictionary's own keys apart from the tags: a dictionary with the
          // single key "$data" is written inside "$dict" and cannot be mistaken for binary data.
          return json{{"$dict", std::move(object)}};
        } else {
          return json(v);
        }
      },
      value.variant());
}

// Nothing for a value this store did not write (an unknown tag, a null, a bad base64 text).
std::optional<Value> decode(const json& j, int depth) {
  // The depth counts values, not brackets: load() starts each key at 0, and an element of an array
  // or dictionary is one deeper than its container.
  if (depth > kMaxDepth) return std::nullopt;
  switch (j.type()) {
    case json::value_t::boolean:
      return Value(j.get<bool>());
    case json::value_t::number_integer:
      return Value(j.get<std::int64_t>());
    // The parser reports non-negative whole numbers as unsigned, so an ordinary 5 arrives here and
    // is narrowed to the signed type. Anything above INT64_MAX would not fit and is refused.
    case json::value_t::number_unsigned: {
      const auto u = j.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
      return Value(static_cast<std::int64_t>(u));
    }
    case json::value_t::number_float:
      return Value(j.get<double>());
    case json::value_t::string:
      return Value(j.get<std::string>());
    case json::value_t::array: {
      Value::Array array;
      array.reserve(j.size());
      for (const auto& element : j) {
        auto decoded = decode(element, depth + 1);
        // One undecodable element rejects the whole array, and through the recursion the whole
        // top-level key, so a partly read value is never returned.
        if (!decoded) return std::nullopt;
        array.push_back(std::move(*decoded));
      }
      return Value(std::move(array));
    }
    case json::value_t::object: {
      // An object is valid only as a wrapper with exactly one member, whose name is the tag. The
      // size test also makes begin() valid to dereference.
      if (j.size() != 1) return std::nullopt;
      const auto first = j.begin();
      const std::string& tag = first.key();
      const json& content = first.value();
      if (tag == "$data" && content.is_string()) {
        auto data = decodeBase64(content.get_ref<const std::string&>());
        if (!data) return std::nullopt;
        return Value(std::move(*data));
      }
      if (tag == "$double" && content.is_string()) {
        const auto& word = content.get_ref<const std::string&>();
        if (word == "nan") return Value(std::nan(""));
        if (word == "inf") return Value(HUGE_VAL);
        if (word == "-inf") return Value(-HUGE_VAL);
        return std::nullopt;
      }
      if (tag == "$dict" && content.is_object()) {
        Value::Dictionary dictionary;
        for (auto it = content.begin(); it != content.end(); ++it) {
          auto decoded = decode(it.value(), depth + 1);
          if (!decoded) return std::nullopt;
          dictionary.emplace(it.key(), std::move(*decoded));
        }
        return Value(std::move(dictionary));
      }
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

// Gives an empty path when the variable is unset, empty or relative; defaultFolder() takes that as
// "try the next one".
fs::path absoluteFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return {};
  fs::path path(value);
  return path.is_absolute() ? path : fs::path();
}

SettingWriteFailure failureOf(const std::string& key, const std::string& what, const fs::path& path, int error) {
  return SettingWriteFailure{key, what + " " + path.string() + ": " + std::strerror(error), error};
}

std::mutex& registryMutex() {
  static std::mutex& mutex = *new std::mutex;
  return mutex;
}
// Maps a file's full path to its store. The weak pointers let a store die with its last holder;
// the expired entry stays in the map and is refilled by the next open() of that file.
std::unordered_map<std::string, std::weak_ptr<SettingsStore>>& registry() {
  static std::unordered_map<std::string, std::weak_ptr<SettingsStore>>& stores = *new std::unordered_map<std::string, std::weak_ptr<SettingsStore>>;
  return stores;
}

}  // namespace

fs::path SettingsStore::defaultFolder() {
  fs::path config = absoluteFromEnvironment("XDG_CONFIG_HOME");
  if (config.empty()) {
    const fs::path home = absoluteFromEnvironment("HOME");
    if (home.empty()) {
      throw base::Error(base::ErrorCategory::notFound,
                        "no settings folder: neither XDG_CONFIG_HOME nor HOME is an absolute path");
    }
    config = home / ".config";
  }
  return config / kProductFolder;
}

bool SettingsStore::isValidSuiteName(std::string_view suite) noexcept {
  if (suite.empty() || suite.size() > kMaxSuiteBytes || suite.front() == '.') return false;
  if (suite.find("..") != std::string_view::npos) return false;
  for (char c : suite) {
    // Without the unsigned conversion, bytes of 0x80 and above could be negative where char is
    // signed and would be refused as control characters; this way UTF-8 names pass.
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || u < 0x20 || u == 0x7f) return false;
  }
  return true;
}

std::shared_ptr<SettingsStore> SettingsStore::open(std::string_view suite, std::optional<fs::path> folder) {
  if (!isValidSuiteName(suite)) {
    throw base::Error(base::ErrorCategory::malformed, "refused settings suite name '" + std::string(suite) + "'");
  }
  fs::path where = folder ? *folder : defaultFolder();
  where = fs::absolute(where).lexically_normal();
  // The path is made absolute and normalised first, so "/a/./b" and "/a/b" lead to the same store.
  const std::string id = (where / (std::string(suite) + ".json")).string();
  // Held through load() as well, so two threads opening the same file cannot each build a store
  // for it.
  std::lock_guard lock(registryMutex());
  auto& slot = registry()[id];
  if (auto existing = slot.lock()) return existing;
  std::shared_ptr<SettingsStore> store(new SettingsStore(std::string(suite), where));
  store->load();
  // Filled only after load() returned; if it throws, the slot holds no store and a later open()
  // tries again.
  slot = store;
  return store;
}

// path_ is built from the two members before it, so suite_ and folder_ must stay declared ahead of
// path_ in the class.
SettingsStore::SettingsStore(std::string suite, fs::path folder)
    : suite_(std::move(suite)), folder_(std::move(folder)), path_(folder_ / (suite_ + ".json")) {}

// Runs only from open(), before the store is shared, and therefore takes no lock on mutex_.
void SettingsStore::load() {
  std::vector<std::uint8_t> bytes;
  try {
    base::RegularFile file(path_);
    bytes = file.readAll(kMaxFileBytes);
  } catch (const base::Error& error) {
    // A missing file is an ordinary empty suite and does not count as damaged. Errors other than
    // "too large" go on to the caller of open().
    if (error.category() == base::ErrorCategory::notFound) return;
    if (error.category() != base::ErrorCategory::tooLarge) throw;
    storeLog().error("settings suite '{}' is larger than 16 MiB; read as empty", suite_);
    damaged_ = true;
    return;
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Starting as discarded lets one test below cover both a text that is nested too deep to be
  // parsed and one the parser rejects, since parse() is told not to throw.
  json root = json::value_t::discarded;
  // The root object takes one bracket level, an array one and a dictionary two because of its
  // wrapper: 32 nested dictionaries make 1 + 64 = 65 levels and pass the limit of 66.
  if (jsonNestingDepth(text) <= kMaxDepth + 2) root = json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object()) {
    storeLog().error("settings suite '{}' is damaged; read as empty until the next change", suite_);
    damaged_ = true;
    return;
  }
  for (auto it = root.begin(); it != root.end(); ++it) {
    if (auto value = decode(it.value(), 0)) {
      values_.emplace(it.key(), std::move(*value));
    } else {
      storeLog().error("settings suite '{}': the value of one key cannot be read and is left out", suite_);
    }
  }
}

bool SettingsStore::isDamaged() const {
  std::lock_guard lock(mutex_);
  return damaged_;
}

std::optional<Value> SettingsStore::value(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  // A copy, so the caller's value stays valid after the lock is released and other threads change
  // the key.
  return found->second;
}

std::optional<bool> SettingsStore::boolean(std::string_view key) const {
  // The typed getters take no lock themselves; value() locks briefly and the conversion works on
  // its copy.
  auto stored = value(key);
  return stored ? asBoolean(*stored) : std::nullopt;
}
std::optional<std::int64_t> SettingsStore::integer(std::string_view key) const {
  auto stored = value(key);
  return stored ? asInteger(*stored) : std::nullopt;
}
std::optional<double> SettingsStore::number(std::string_view key) const {
  auto stored = value(key);
  return stored ? asNumber(*stored) : std::nullopt;
}
std::optional<std::string> SettingsStore::text(std::string_view key) const {
  auto stored = value(key);
  // No conversion here or in data(): a key that holds another type reads as absent.
  if (!stored || stored->get<std::string>() == nullptr) return std::nullopt;
  return *stored->get<std::string>();
}
std::optional<Data> SettingsStore::data(std::string_view key) const {
  auto stored = value(key);
  if (!stored || stored->get<Data>() == nullptr) return std::nullopt;
  return *stored->get<Data>();
}

std::vector<std::string> SettingsStore::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(values_.size());
  // The map is ordered, so the keys come out sorted.
  for (const auto& [key, value] : values_) out.push_back(key);
  return out;
}

WriteResult SettingsStore::set(const std::string& key, Value value) { return change(key, std::move(value)); }
WriteResult SettingsStore::remove(const std::string& key) { return change(key, std::nullopt); }

// The single path for storing and removing; no value means removal. It works in three stages:
// decide and write under mutex_, release it, then log and notify.
WriteResult SettingsStore::change(const std::string& key, std::optional<Value> value) {
  std::optional<SettingWriteFailure> failure;
  {
    std::lock_guard lock(mutex_);
    auto found = values_.find(key);
    const bool present = found != values_.end();
    // Storing an equal value or removing an absent key ends here as a success, before any file
    // access or notification.
    if (value ? (present && found->second == *value) : !present) return {};
    // The change is tried on a full copy, so a failed write needs no undoing: values_ was never
    // touched.
    std::map<std::string, Value> next(values_.begin(), values_.end());
    if (value) {
      next.insert_or_assign(key, *value);
    } else {
      next.erase(key);
    }
    failure = writeLocked(key, next);
    if (!failure) {
      if (value) {
        values_.insert_or_assign(key, *value);
      } else {
        // The iterator from the look-up is still valid, because values_ has not been modified
        // since.
        values_.erase(found);
      }
      // Cleared only after a successful write, since the file at path_ is now one this store
      // wrote.
      damaged_ = false;
    }
  }
  if (failure) storeLog().error("settings suite '{}': the change of \"{}\" was not saved: {}", suite_, key, failure->reason);
  // The loop runs over a copy of the list, so an observer can add a subscription without
  // disturbing the iteration.
  for (const auto& watcher : liveWatchers()) {
    // A failure goes only to failure watchers. A success goes to change watchers whose key matches
    // or who named none.
    if (failure ? !watcher.failed : (!watcher.observer || (watcher.key && *watcher.key != key))) continue;
    std::lock_guard lock(watcher.slot->mutex);
    // The subscription may have ended since the list was copied, so it is checked again under the
    // slot's lock, which also keeps two threads from calling the same watcher at once.
    if (!watcher.slot->active.load()) continue;
    if (failure) {
      watcher.failed(*failure);
    } else {
      // Passes the value of this change; another thread may already have stored a newer one.
      watcher.observer(key, value);
    }
  }
  return {std::move(failure)};
}

// The caller must hold mutex_. It writes the candidate content and leaves values_ and damaged_ to
// change(); `key` serves only to label a failure.
std::optional<SettingWriteFailure> SettingsStore::writeLocked(const std::string& key,
                                                              const std::map<std::string, Value>& values) {
  json root = json::object();
  for (const auto& [name, value] : values) root[name] = encode(value);
  // Indents with one tab per level. The replace handler turns invalid UTF-8 into the replacement
  // character, where the default would throw out of a change.
  const std::string text = root.dump(1, '\t', false, json::error_handler_t::replace) + "\n";

  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (ec) return failureOf(key, "cannot make the settings folder", folder_, ec.value());
  // Must come before the write: afterwards path_ would name the new file, and the rename would
  // move that one aside.
  if (damaged_) {
    const fs::path aside = folder_ / (suite_ + ".json.damaged");
    if (::rename(path_.c_str(), aside.c_str()) == 0) {
      storeLog().notice("the damaged settings suite '{}' was kept as {}", suite_, aside.filename().string());
    }
  }

  // Written beside the file, flushed and renamed over it: a full disk leaves the old file whole.
  if (const auto failed = base::writeFileAtomically(path_, text, {.mode = 0600})) {
    using Step = base::AtomicWriteFailure::Step;
    switch (failed->step) {
      // The folder that refused: the linked file's own folder for a settings file kept elsewhere.
      case Step::create:
        // An empty folder in the failure means no specific one was reported, so the message names
        // the suite's own.
        return failureOf(key, "cannot make a temporary settings file in",
                         failed->folder.empty() ? folder_ : failed->folder, failed->error);
      case Step::write: return failureOf(key, "cannot write settings to", path_, failed->error);
      case Step::flush: return failureOf(key, "cannot flush settings to", path_, failed->error);
      case Step::close: return failureOf(key, "cannot close settings file", path_, failed->error);
      case Step::replace:
        return failureOf(key, "cannot replace settings in", failed->folder.empty() ? folder_ : failed->folder,
                         failed->error);
    }
  }
  return std::nullopt;
}

runtime::Subscription SettingsStore::observe(std::string key, Observer observer) {
  return addWatcher(Watcher{std::move(key), std::move(observer), {}, {}});
}
runtime::Subscription SettingsStore::observeAll(Observer observer) {
  // No key makes the watcher match every change of the suite.
  return addWatcher(Watcher{std::nullopt, std::move(observer), {}, {}});
}
runtime::Subscription SettingsStore::observeFailures(FailureObserver observer) {
  // Without a change observer this watcher is passed over on every successful change.
  return addWatcher(Watcher{std::nullopt, {}, std::move(observer), {}});
}

runtime::Subscription SettingsStore::addWatcher(Watcher watcher) {
  // The watcher and the subscription share this slot; its active flag is how the store learns that
  // a subscription has ended.
  watcher.slot = std::make_shared<runtime::Subscription::Slot>();
  runtime::Subscription subscription(watcher.slot);
  std::lock_guard lock(watchersMutex_);
  watchers_.push_back(std::move(watcher));
  return subscription;
}

std::vector<SettingsStore::Watcher> SettingsStore::liveWatchers() {
  std::lock_guard lock(watchersMutex_);
  // Ended subscriptions are removed here, on the next change that was written or failed, not at
  // the moment they end. The returned copies share their slots with the list, so a later end is
  // still visible through them.
  std::erase_if(watchers_, [](const Watcher& w) { return !w.slot->active.load(); });
  return watchers_;
}

}  // namespace tarnwick::settings
