// dictprobe's commands over the index orchestration — a dictionary manager over an index root,
// its index coordinator and the indexing service, as the reader runs them:
//
//   dictprobe index all --dir DIR [--workers N] FILE...
//       adds the files, switches their fuzzy and full-text use on and builds every index type of
//       each (body, fuzzy, full text) through the indexing service with N workers (1…3, default
//       2); status lines on stderr; a JSON summary on stdout: wall time, and per dictionary its
//       confirmed key and per index type the outcome ("built", "nothing built" — a type the
//       format does not write, such as the body index of a self-indexed format — or "failed"),
//       its files' bytes and its build time in ms as seen from the service's snapshots.
//   dictprobe index across --dir DIR (near WORD | search QUERY) [--limit N] FILE...
//       the coordinator's cross-dictionary searches over indexes already built under DIR: near
//       words (each with the dictionaries that hold it) or full-text results (headword,
//       dictionary, identifier, the start of the article's text), and the time taken.
//
// Errors throw; wrong arguments throw std::invalid_argument.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarnwick::tools {

// Nothing when `command` is not one of these.
std::optional<int> orchestrationCommand(const std::string& command, const std::vector<std::string>& args);

}  // namespace tarnwick::tools
