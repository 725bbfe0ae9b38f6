// HostDiagnosticReport: the diagnostic report the user reviews and saves — a few facts about the
// build and the system, and a copy of the diagnostics log — and its text, report format 1.
//
// snapshot(log): the build's name, version and build number (BuildIdentity), the system line and
// architecture of this machine (SystemFacts::current()), the beta flag (true for this build) and
// a copy of the log's lines at this moment.
// text(description): the report's lines joined by single line feeds, no line feed after the last;
// English whatever the interface language. The system line is "System: " + the distribution's
// name and the kernel ("System: Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64"), and the
// architecture the one this program was built for ("x86_64", "aarch64"). The description is
// written exactly as typed, "(none)" when empty.
//
// Nothing here names a path, a dictionary or a looked-up word: the log holds none, and the system
// facts are the distribution's name and kernel release. A plain value; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostics_log.h"
#include "shell/build_identity.h"

namespace tarnwick::diagnostics {

struct SystemFacts {
  std::string system;        // "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64"
  std::string architecture;  // "x86_64"

  // PRETTY_NAME of /etc/os-release (else "Linux") with the kernel release of uname(2); the
  // architecture this program was compiled for (uname's machine when it is neither of ours).
  static SystemFacts current();
  // The value of PRETTY_NAME in an os-release text (quotes and backslash escapes undone); empty
  // when it has none.
  static std::string prettyName(std::string_view osRelease);
};

struct HostDiagnosticReport {
  std::string appName;
  std::string version;
  std::string build;
  std::string system;
  std::string architecture;
  bool isBeta = true;
  std::vector<std::string> events;

  static HostDiagnosticReport snapshot(const HostDiagnostics& log,
                                       const shell::BuildIdentity& identity = shell::BuildIdentity::current(),
                                       const SystemFacts& facts = SystemFacts::current());
  std::string text(std::string_view description) const;
};

inline constexpr std::string_view kDiagnosticReportFileName = "Diagnostic Report.txt";

}  // namespace tarnwick::diagnostics
