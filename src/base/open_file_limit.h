// The process's limit of open files. The usual soft limit, 1,024, is shared by the window
// system, the stores, the network and the dictionaries; a program raises it to the hard limit
// as it starts.
#pragma once

#include <cstdint>

namespace tarnwick::base {

// Raises the soft limit of open files to the hard limit; the soft limit in force afterwards
// (unchanged when it cannot be raised; 0 when it cannot be read). Never throws.
std::uint64_t raiseOpenFileLimit() noexcept;

}  // namespace tarnwick::base
