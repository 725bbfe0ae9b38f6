// A dictionary identifier is the runtime's UUID value (canonical lower-case 8-4-4-4-12 text,
// random ones version 4). Immutable; freely shared between threads.
#pragma once

#include "runtime/uuid.h"

namespace tarnwick::dict {

using Uuid = runtime::Uuid;

}  // namespace tarnwick::dict
