// Environment: the process environment variables the shell decides by (XDG_DATA_HOME,
// XDG_CONFIG_HOME, HOME, LC_ALL, LC_MESSAGES, LANG), as a value, so that a test can hand in its
// own. process() reads the real environment once per call.
//
// A plain value; thread-safe as any value.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::shell {

class Environment {
 public:
  Environment() = default;
  explicit Environment(const std::map<std::string, std::string>& variables) : variables_(variables.begin(), variables.end()) {}

  // The variables above, read from the process.
  static Environment process();

  // The variable's value; nothing when unset or empty.
  std::optional<std::string> get(std::string_view name) const;

  // $XDG_DATA_HOME when absolute, else $HOME/.local/share; nothing without either.
  std::optional<std::filesystem::path> dataHome() const;
  // $XDG_CONFIG_HOME when absolute, else $HOME/.config; nothing without either.
  std::optional<std::filesystem::path> configHome() const;
  // The locale the process formats in: the first of LC_ALL, LC_MESSAGES, LANG ("C" and "POSIX"
  // count as none), without its encoding and modifier ("ru_RU.UTF-8" → "ru_RU").
  std::optional<std::string> locale() const;
  // The region of locale() upper-cased ("ru_ru" → "RU"); nothing when it names none.
  std::optional<std::string> region() const;

 private:
  std::map<std::string, std::string, std::less<>> variables_;
};

}  // namespace tarnwick::shell
