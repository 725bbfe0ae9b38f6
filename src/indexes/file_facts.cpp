#include "indexes/file_facts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include <fmt/format.h>

#include "base/atomic_file.h"
#include "runtime/log.h"

namespace tarnwick::library::FileFacts {
namespace {

namespace fs = std::filesystem;

// One line a fact: kind, device, inode, size, modification ns, change ns, value, then the path
// (last, so it may hold tabs; a path with a line break is kept in memory only).
constexpr std::string_view kHeader = "tarnwick-file-facts 1\n";

struct Known {
  dict::FileStamp stamp;
  std::string value;
};

const runtime::Logger& factsLog() {
  static const runtime::Logger& log = *new runtime::Logger("org.tarnwick.library", "file-facts");
  return log;
}

std::mutex mutex;
std::unordered_map<std::string, Known> facts;  // by kindLetter + path
std::optional<fs::path> folder;

char kindLetter(Fact fact) { return fact == Fact::contentFingerprint ? 'f' : 'h'; }

bool isLowerHex(std::string_view text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool wellShaped(char kind, std::string_view value) {
  if (kind == 'h') return value.size() == 64 && isLowerHex(value);
  if (kind != 'f') return false;
  const std::size_t colon = value.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 20) return false;
  for (char c : value.substr(0, colon)) {
    if (c < '0' || c > '9') return false;
  }
  return value.size() - colon - 1 == 64 && isLowerHex(value.substr(colon + 1));
}

template <class Integer>
bool parseInteger(std::string_view text, Integer& out) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

// The next field up to a tab; false when there is none.
bool nextField(std::string_view& line, std::string_view& field) {
  const std::size_t tab = line.find('\t');
  if (tab == std::string_view::npos) return false;
  field = line.substr(0, tab);
  line.remove_prefix(tab + 1);
  return true;
}

void parseLine(std::string_view line) {
  std::string_view kind, device, inode, size, modified, changed, value;
  if (!nextField(line, kind) || !nextField(line, device) || !nextField(line, inode) || !nextField(line, size) ||
      !nextField(line, modified) || !nextField(line, changed) || !nextField(line, value)) {
    return;
  }
  if (kind.size() != 1 || line.empty() || !wellShaped(kind[0], value)) return;
  dict::FileStamp stamp;
  if (!parseInteger(device, stamp.device) || !parseInteger(inode, stamp.inode) || !parseInteger(size, stamp.size) ||
      !parseInteger(modified, stamp.modifiedNs) || !parseInteger(changed, stamp.changedNs)) {
    return;
  }
  std::string key = std::string(1, kind[0]) + std::string(line);
  if (facts.size() >= kMaxFacts && !facts.contains(key)) return;
  facts[std::move(key)] = Known{stamp, std::string(value)};
}

// One fact's line; empty for a path with a line break (kept in memory only).
std::string lineOf(const std::string& key, const Known& known) {
  const std::string_view path = std::string_view(key).substr(1);
  if (path.find('\n') != std::string_view::npos) return {};
  return fmt::format("{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\n", key[0], known.stamp.device, known.stamp.inode,
                     known.stamp.size, known.stamp.modifiedNs, known.stamp.changedNs, known.value, path);
}

// Reads the folder's file into `facts` (under the lock); whatever cannot be read is skipped.
// Whether the file should be written anew: unreadable as a whole, or grown with lines of facts
// replaced since (each new fact is appended).
bool loadNeedsRewrite(const fs::path& from) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(from / kFileName, error);
  if (error) return false;  // none yet
  if (size > kMaxFileBytes) return true;
  std::ifstream in(from / kFileName, std::ios::binary);
  if (!in) return false;
  std::string text(static_cast<std::size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (!text.starts_with(kHeader)) return true;
  std::string_view rest(text);
  rest.remove_prefix(kHeader.size());
  std::size_t lines = 0;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) break;  // a cut last line is dropped
    parseLine(rest.substr(0, end));
    rest.remove_prefix(end + 1);
    ++lines;
  }
  return lines > 2 * facts.size() + 64;
}

// Writes every fact to the folder's file (under the lock): a temporary file, then a rename.
void save(const fs::path& to) {
  std::error_code error;
  fs::create_directories(to, error);
  if (error) return;
  std::string text(kHeader);
  for (const auto& [key, known] : facts) text += lineOf(key, known);
  if (text.size() > kMaxFileBytes) return;
  // Beside the file, flushed, then renamed over it: a full disk keeps the facts already written.
  if (const auto failure = base::writeFileAtomically(to / kFileName, text, {.mode = 0644, .throughLink = false})) {
    factsLog().error("{}", failure->describe(to / kFileName));
  }
}

// Adds one fact's line to the folder's file (under the lock), in one write at its end, so a
// start that learns many facts writes each once; a file too large is written anew instead.
void append(const fs::path& to, const std::string& key, const Known& known) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(to / kFileName, error);
  if (!error && size > kMaxFileBytes / 2) {
    save(to);
    return;
  }
  const bool fresh = error || size == 0;  // a new file starts with its header
  if (error) {
    fs::create_directories(to, error);
    if (error) return;
  }
  const std::string text = (fresh ? std::string(kHeader) : std::string()) + lineOf(key, known);
  const fs::path path = to / kFileName;
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return;
  struct stat before {};
  const bool knownSize = ::fstat(fd, &before) == 0;
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  if (written < text.size()) {
    // A full disk took part of the line: the file is cut back to its lines, so that the next
    // line never joins a cut one.
    factsLog().error("cannot add to {}: {}", path.filename().string(), std::strerror(errno));
    if (knownSize && ::ftruncate(fd, before.st_size) != 0) {
      factsLog().error("cannot cut {} back: {}", path.filename().string(), std::strerror(errno));
    }
  }
  ::close(fd);
}

}  // namespace

void keepIn(const std::filesystem::path& where) {
  std::lock_guard lock(mutex);
  if (folder == where) return;
  folder = where;
  if (loadNeedsRewrite(where)) save(where);
}

std::optional<std::string> recall(Fact fact, const std::filesystem::path& file, const dict::FileStamp& stamp) {
  std::lock_guard lock(mutex);
  const auto found = facts.find(kindLetter(fact) + file.native());
  if (found == facts.end() || !(found->second.stamp == stamp)) return std::nullopt;
  return found->second.value;
}

void remember(Fact fact, const std::filesystem::path& file, const dict::FileStamp& stamp, const std::string& value) {
  const char kind = kindLetter(fact);
  if (!wellShaped(kind, value)) return;
  std::lock_guard lock(mutex);
  std::string key = kind + file.native();
  if (const auto found = facts.find(key); found != facts.end() && found->second.stamp == stamp &&
                                          found->second.value == value) {
    return;
  }
  if (facts.size() >= kMaxFacts) facts.clear();
  const Known& known = facts[key] = Known{stamp, value};
  if (folder) append(*folder, key, known);
}

void resetForTesting() {
  std::lock_guard lock(mutex);
  facts.clear();
  folder.reset();
}

}  // namespace tarnwick::library::FileFacts
