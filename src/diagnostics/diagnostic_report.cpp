/*
 * Gathers build and system facts with a copy of the session log, and lays them out as plain text.
 * SystemFacts reads the distribution's name from an os-release file and the kernel from uname,
 * with fallbacks for both. The snapshot fixes these values, so text() reads nothing but its own
 * fields and the description passed in.
 */
#include "diagnostics/diagnostic_report.h"

#include <sys/utsname.h>

#include <fstream>
#include <sstream>

#include "shell/host_branding.h"

namespace tarnwick::diagnostics {

std::string SystemFacts::prettyName(std::string_view osRelease) {
  std::size_t start = 0;
  // The test is <= so that start can step past the end: a last line without a line feed sets end
  // to the size and start to one more, which stops the loop. An empty text is read as one empty
  // line.
  while (start <= osRelease.size()) {
    const std::size_t end = std::min(osRelease.find('\n', start), osRelease.size());
    std::string_view line = osRelease.substr(start, end - start);
    start = end + 1;
    constexpr std::string_view key = "PRETTY_NAME=";
    if (line.substr(0, key.size()) != key) continue;
    std::string_view value = line.substr(key.size());
    // The size test keeps a lone quote character from being taken as both the opening and the
    // closing one.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
      // Drops the backslash and copies what follows, so \" becomes a plain quote. A backslash at
      // the very end has nothing to escape and is copied.
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      out += value[i];
    }
    return out;
  }
  return {};
}

SystemFacts SystemFacts::current() {
  SystemFacts facts;
  std::string name;
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(path);
    if (!in) continue;
    std::stringstream text;
    text << in.rdbuf();
    name = prettyName(text.str());
    // The first file that opens settles the matter, even when it holds no name; the second is not
    // tried then.
    break;
  }
  struct utsname system {};
  const bool known = ::uname(&system) == 0;
  facts.system = name.empty() ? std::string("Linux") : name;
  // Without a distribution name this gives "Linux, Linux " and the release; when uname fails the
  // kernel part is left out.
  if (known) facts.system += std::string(", Linux ") + system.release;
#if defined(__x86_64__)
  facts.architecture = "x86_64";
#elif defined(__aarch64__)
  facts.architecture = "aarch64";
#else
  facts.architecture = known ? system.machine : "unknown";
#endif
  return facts;
}

HostDiagnosticReport HostDiagnosticReport::snapshot(const HostDiagnostics& log, const shell::BuildIdentity& identity,
                                                    const SystemFacts& facts) {
  HostDiagnosticReport report;
  report.appName = shell::HostBranding::displayName(identity);
  report.version = identity.version.empty() ? "unknown" : identity.version;
  report.build = identity.buildNumber.empty() ? "unknown" : identity.buildNumber;
  report.system = facts.system;
  report.architecture = facts.architecture;
  report.isBeta = true;
  report.events = log.entries();
  return report;
}

std::string HostDiagnosticReport::text(std::string_view description) const {
  std::string out;
  // A starting capacity, not a limit: the string grows when the events or the description need
  // more.
  out.reserve(505);
  const auto line = [&out](std::string_view text) {
    out += text;
    out += '\n';
  };
  line(appName + " diagnostic report \u2014 format 1");
  line("App version: " + version + " (" + build + ")");
  line(isBeta ? "Beta: yes" : "Beta: no");
  line("System: " + system);
  line("Architecture: " + architecture);
  line("");
  line("User description (provided voluntarily):");
  line(description.empty() ? std::string_view("(none)") : description);
  line("");
  line("Recent session events (oldest first, at most " + std::to_string(kDiagnosticLogLimit) + "):");
  if (events.empty()) {
    line("(no events captured)");
  } else {
    for (const auto& event : events) line(event);
  }
  line("");
  line("This file was saved locally by the user. No automatic upload occurred.");
  line("Automatic fields exclude search terms, dictionary names, paths, article content,");
  line("account identifiers. The user's description may contain personal information.");
  // Appended directly because the line helper would add a line feed after the last line.
  out += "This is a limited session log, not a crash report or a full error trace.";
  return out;
}

}  // namespace tarnwick::diagnostics
