// dictprobe's commands over the index databases:
//
//   dictprobe index build FILE --dir DIR [--types body] [--batch N] [--threads N]
//       builds (or resumes) FILE's body index under the index root DIR (DIR/Index/<key>/
//       body.sqlite); progress on stderr (a bar on a terminal, else one line per batch); a JSON
//       summary on stdout.
//   dictprobe index lookup FILE --dir DIR WORD...
//       answers through the index-backed source when FILE's body index is fresh, else by
//       parsing FILE; one JSON line per entry, each naming its "source" ("index" or "parsed").
//   dictprobe index prefix FILE --dir DIR PREFIX [LIMIT]
//   dictprobe index dump FILE --dir DIR
//       every `entry` row in row order (folded, head, display, body as hexadecimal), one JSON
//       line each — for comparing two builds byte for byte.
//
// Errors throw; wrong arguments throw std::invalid_argument.
#pragma once

#include <string>
#include <vector>

namespace tarnwick::tools {

int indexCommand(const std::vector<std::string>& args);

}  // namespace tarnwick::tools
