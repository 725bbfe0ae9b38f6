// dictprobe's headless reader: `dictprobe library --data DIR COMMAND ...` runs a real reader
// session — the reader facade and coordinator, the look-up view model and the index coordinator,
// composed by session::makeReaderServices — on an event-loop executor run by the main thread,
// over the storage folder DIR (registry, history and index files in DIR/library, settings in
// DIR/settings), and prints JSON lines on stdout. Every call is a process of its own: start-up,
// the registry and the restore run each time.
//
//   add FILE...                      the add-files work; its summary, each dictionary added, each
//                                    file that failed with its error (status 1 then)
//   remove ID                        removes a dictionary and waits until its index folder is gone
//   list                             every registered dictionary in stored order
//   index                            queues every missing index build and waits until the
//                                    indexing service is idle; status lines on stderr
//   lookup [--text] WORD             the look-up road; --text prints the articles for a person
//   suggest TEXT                     the suggestions under the search field
//   search QUERY                     full-text search
//   link [--menu] DICTIONARY-ID WORD a cross-reference from the shown article of that dictionary
//   history                          the look-up history, newest last
//   groups | group create NAME ID... | group select ID|all
//
// Errors (bad arguments, a missing or unknown file, a folder another process holds, a failed
// start-up) print {"error": …} and return status 1.
#pragma once

#include <string>
#include <vector>

namespace tarnwick::tools {

int libraryCommand(const std::vector<std::string>& args);

}  // namespace tarnwick::tools
