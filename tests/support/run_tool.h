// Runs a real program (zip, xz, dictzip, iconv …) with an argument list, no shell involved.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::testing {

struct ToolResult {
  int exitCode = -1;
  std::string output;  // standard output
};

// Runs argv[0] found on PATH, optionally in `workingDir`, feeding `input` on standard input
// and, when `stdoutFile` is set, writing standard output there instead of capturing it.
ToolResult runTool(const std::vector<std::string>& argv,
                   const std::optional<std::filesystem::path>& workingDir = std::nullopt,
                   const std::string& input = {},
                   const std::optional<std::filesystem::path>& stdoutFile = std::nullopt);

// True when `program` is found on PATH.
bool haveTool(const std::string& program);

}  // namespace tarnwick::testing
