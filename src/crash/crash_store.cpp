/*
 * Stores crash events as sanitised JSON files and, on the way to handing them back, thins out the
 * folder that holds them. Capture builds and checks the bytes first, then takes the lock to write
 * and prune; read takes the same lock around the prune alone. The event identifier ties the steps
 * together: it is both the file's name and a field inside it, and a file where the two differ is
 * deleted. The helpers turn failed system calls into exceptions, so a failure ends the operation
 * at that point.
 */
#include "crash/crash_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "base/atomic_file.h"
#include "runtime/uuid.h"

namespace tarnwick::crash {
namespace fs = std::filesystem;
namespace {

// Call it straight after the failed system call: another call in between could overwrite errno.
// Taking a plain C string means no message is allocated before errno is read.
[[noreturn]] void throwErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

std::optional<HostCrashStore::Clock::time_point> modificationTime(const fs::path& path) {
  struct stat info {};
  // stat follows a symbolic link, so this is the target's time; a dangling link gives no time and
  // later counts as expired.
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return HostCrashStore::Clock::time_point(std::chrono::duration_cast<HostCrashStore::Clock::duration>(
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

std::string readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::system_error(std::make_error_code(std::errc::io_error), "cannot read " + path.filename().string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::system_error(std::make_error_code(std::errc::io_error), "cannot read " + path.filename().string());
  return bytes;
}

void deleteFile(const fs::path& path) {
  // unlink removes the name itself, so a symbolic link goes and its target stays. A file that is
  // already gone is an error too.
  if (::unlink(path.c_str()) != 0) throwErrno("cannot delete a crash report");
}

}  // namespace

void makePrivateFolders(const fs::path& folder) {
  fs::path partial;
  // For /a/b the parts are /, a and b: the root is skipped, then /a and /a/b are made in turn,
  // parents first.
  for (const auto& part : folder) {
    partial /= part;
    if (partial.empty() || partial == partial.root_path()) continue;
    if (::mkdir(partial.c_str(), 0700) == 0) {
      // The process umask can take bits away from the mode given to mkdir, so chmod sets exactly
      // 0700. It runs just for a folder this call made.
      if (::chmod(partial.c_str(), 0700) != 0) throwErrno("cannot make a private folder");
    } else if (errno != EEXIST) {
      throwErrno("cannot make a private folder");
    }
  }
  // EEXIST is also the answer when a plain file has the name, so the final path still has to be
  // proved a folder.
  if (!fs::is_directory(folder)) throw std::system_error(std::make_error_code(std::errc::not_a_directory), folder.filename().string());
}

void writeFileAtomically(const fs::path& target, std::string_view bytes) {
  if (const auto failure = base::writeFileAtomically(target, bytes, {.mode = 0600, .throughLink = false})) {
    throw std::system_error(failure->error, std::generic_category(), "cannot write a crash report");
  }
}

std::string HostCrashStore::newEventID() {
  std::string id;
  for (char c : runtime::Uuid::random().toString()) {
    if (c != '-') id += c;
  }
  return id;
}

bool HostCrashStore::isEventID(std::string_view text) {
  // The identifier becomes a file name, and these characters include no slash or dot, so the path
  // built from it stays inside the folder.
  return text.size() == 32 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string HostCrashStore::capture(const nlohmann::json& event) {
  const std::string id = newEventID();
  const std::string bytes = HostCrashSanitizer::payload(event, id);
  const auto tooLarge = [] { return std::system_error(std::make_error_code(std::errc::io_error), "unusable crash report"); };
  if (bytes.size() >= kMaxReportBytes) throw tooLarge();
  // Parsing the finished bytes tests what will really be stored, and the file is named after the
  // identifier found in them, as the prune demands.
  const auto parsed = nlohmann::json::parse(bytes);  // throws the parser's error
  if (!parsed.is_object()) throw tooLarge();
  const auto storedID = parsed.find("event_id");
  if (storedID == parsed.end() || !storedID->is_string()) throw tooLarge();
  const std::string name = storedID->get<std::string>();
  if (!isEventID(name)) throw tooLarge();

  std::lock_guard guard(lock_);
  makePrivateFolders(directory_);
  writeFileAtomically(directory_ / (name + ".json"), bytes);
  // The returned list is dropped; the call is made for its deletions.
  pruneAndRead(Clock::now());
  return name;
}

std::vector<HostPendingCrash> HostCrashStore::read(Clock::time_point now) {
  std::lock_guard guard(lock_);
  return pruneAndRead(now);
}

std::vector<HostPendingCrash> HostCrashStore::pruneAndRead(Clock::time_point now) {
  std::error_code error;
  if (!fs::exists(directory_, error)) return {};
  struct Entry {
    fs::path path;
    std::optional<Clock::time_point> modified;
  };
  std::vector<Entry> entries;
  for (fs::directory_iterator it(directory_), end; it != end; it.increment(error)) {
    if (error) break;
    if (it->path().extension() != ".json") continue;
    entries.push_back({it->path(), modificationTime(it->path())});
  }
  if (error) throw std::system_error(error, "cannot list the crash reports");
  // Newest first matters because the loop below fills the places in this order, so the surplus is
  // the oldest.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.modified.value_or(Clock::time_point::min()) > b.modified.value_or(Clock::time_point::min());
  });

  std::vector<HostPendingCrash> kept;
  for (const Entry& entry : entries) {
    struct stat info {};
    // lstat describes the entry itself, so a link named like a report fails the regular-file test
    // below and is deleted unread.
    if (::lstat(entry.path.c_str(), &info) != 0) throwErrno("cannot read a crash report's attributes");
    if (S_ISDIR(info.st_mode)) continue;  // a folder named like a report is not one
    const auto modified = modificationTime(entry.path);
    // Exactly 604,800 seconds old is still kept, and a time in the future gives a negative age,
    // which is kept too.
    const bool expired = !modified || now - *modified > kReportLifetime;
    // Counts reports kept so far, not files seen: if the newest of five is damaged, the next three
    // are kept and the fifth is deleted.
    const bool surplus = kept.size() >= kMaxStoredReports;
    const bool oversized = static_cast<std::uintmax_t>(info.st_size) > kMaxReportBytes;
    if (expired || surplus || oversized || !S_ISREG(info.st_mode)) {
      deleteFile(entry.path);
      continue;
    }
    const std::string bytes = readWhole(entry.path);
    const std::string name = entry.path.stem().string();
    // With exceptions off, bad JSON gives a discarded value that is not an object, so one damaged
    // file does not end the pass.
    const auto parsed = nlohmann::json::parse(bytes, nullptr, false);
    const auto id = parsed.is_object() ? parsed.find("event_id") : parsed.end();
    if (!parsed.is_object() || id == parsed.end() || !id->is_string() || !isEventID(id->get<std::string>()) ||
        id->get<std::string>() != name) {
      deleteFile(entry.path);
      continue;
    }
    kept.push_back({name, HostCrashSanitizer::payload(parsed, name)});
  }
  return kept;
}

void HostCrashStore::remove(const HostPendingCrash& crash) {
  std::lock_guard guard(lock_);
  if (!isEventID(crash.id)) throw std::system_error(std::make_error_code(std::errc::invalid_argument), "invalid report name");
  deleteFile(directory_ / (crash.id + ".json"));
}

}  // namespace tarnwick::crash
