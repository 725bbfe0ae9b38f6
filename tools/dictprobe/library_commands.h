// dictprobe's commands over the library layer, which need no reader:
//
//   dictprobe detect [--no-sniff] FILE...   one JSON line per file: {"file", "format"} or {"file", "error"}
//   dictprobe fingerprint FILE              {"file", "fingerprint", "index_key"}
//   dictprobe count FILE                    {"file", "format", "byte_size", "headword_count"}
//
// detect returns 0, or 1 when some file has no format (its line then carries "error");
// fingerprint and count throw std::runtime_error for a file they cannot read, which dictprobe
// prints as {"error": …} with status 1. Wrong arguments throw std::invalid_argument.
#pragma once

#include <string>
#include <vector>

namespace tarnwick::tools {

int detectCommand(const std::vector<std::string>& args);
int fingerprintCommand(const std::vector<std::string>& args);
int countCommand(const std::vector<std::string>& args);

}  // namespace tarnwick::tools
