// indexingLog(): the one logger through which the library manager, the indexing policy and the
// indexing settings write their library and indexing lines (subsystem "com.vantor.Pewterbook",
// category "indexing"). Lines are written at notice, the log's default level, and begin with a
// bracketed tag of their source ("[policy] …"); flags as true/false. Made once, thread-safely;
// logging never fails the caller.
//
// Every title, file name or reason a line carries goes through logged(): text from a dictionary,
// a file name or an error stays on its one line, its control and direction characters made
// visible (a title cannot start a forged line of its own, colour the terminal or turn the rest of
// a line around).
#pragma once

#include <string>
#include <string_view>

#include "runtime/log.h"

namespace tarnwick::l10n {

const runtime::Logger& indexingLog();

std::string logged(std::string_view text);

}  // namespace tarnwick::l10n
