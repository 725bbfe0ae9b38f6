/*
 * Takes a snapshot of a few environment variables and derives the data folder, the configuration
 * folder, the locale and the region from it. Each query goes through get(), which treats an empty
 * variable as unset, and region() builds on locale().
 */
#include "shell/environment.h"

#include <cstdlib>

#include "l10n/language_matching.h"

namespace tarnwick::shell {
namespace {

constexpr const char* kVariables[] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "HOME", "LC_ALL", "LC_MESSAGES", "LANG"};

// A relative value is passed over as if unset. With no usable variable and HOME=/home/u, the data
// folder becomes /home/u/.local/share. Reading front() relies on get() not returning an empty
// string.
std::optional<std::filesystem::path> xdgFolder(const Environment& environment, std::string_view variable,
                                                const char* underHome) {
  if (auto value = environment.get(variable); value && value->front() == '/') return std::filesystem::path(*value);
  if (auto home = environment.get("HOME"); home && home->front() == '/') return std::filesystem::path(*home) / underHome;
  return std::nullopt;
}

}  // namespace

Environment Environment::process() {
  std::map<std::string, std::string> variables;
  for (const char* name : kVariables) {
    // getenv returns null for an unset variable, which is then left out of the map.
    if (const char* value = std::getenv(name)) variables.emplace(name, value);
  }
  return Environment(std::move(variables));
}

std::optional<std::string> Environment::get(std::string_view name) const {
  const auto found = variables_.find(name);
  if (found == variables_.end() || found->second.empty()) return std::nullopt;
  return found->second;
}

std::optional<std::filesystem::path> Environment::dataHome() const { return xdgFolder(*this, "XDG_DATA_HOME", ".local/share"); }

std::optional<std::filesystem::path> Environment::configHome() const { return xdgFolder(*this, "XDG_CONFIG_HOME", ".config"); }

std::optional<std::string> Environment::locale() const {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const auto value = get(name);
    if (!value) continue;
    const std::string bare = l10n::withoutEncoding(*value);
    // C and POSIX name no language, so the search goes on: LC_ALL=C with LANG=de_DE gives de_DE.
    if (bare.empty() || bare == "C" || bare == "POSIX") continue;
    return bare;
  }
  return std::nullopt;
}

std::optional<std::string> Environment::region() const {
  const auto identifier = locale();
  if (!identifier) return std::nullopt;
  // language[_-]REGION…: the region is the second subtag when it is two letters or three digits
  // (a four-letter second subtag is a script: "zh_Hans_CN" → CN).
  std::string region;
  // In zh_Hans_CN the first separator is at 2 and the part "Hans" has four letters, so start moves
  // to 7 and "CN" is taken. A plain "de" has no separator and gives none.
  std::size_t start = identifier->find_first_of("_-");
  while (start != std::string::npos) {
    const std::size_t end = identifier->find_first_of("_-", start + 1);
    const std::string part = identifier->substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    if (part.size() == 2 || part.size() == 3) {
      region = part;
      break;
    }
    if (part.size() != 4) break;
    start = end;
  }
  if (region.empty()) return std::nullopt;
  // Only ASCII letters are raised, independently of the C locale: en_us gives US, and digits stay
  // as they are.
  for (char& c : region) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return region;
}

}  // namespace tarnwick::shell
