// indexingLog(): the one logger through which the library manager, the indexing policy and the
// indexing settings write their library and indexing lines (subsystem "com.vantor.Pewterbook",
// category "indexing"). Lines are written at notice, the log's default level, and begin with a
// bracketed tag of their source ("[policy] …"); names and titles are written as they are, flags
// as true/false. Made once, thread-safely; logging never fails the caller.
#pragma once

#include "runtime/log.h"

namespace tarnwick::l10n {

const runtime::Logger& indexingLog();

}  // namespace tarnwick::l10n
