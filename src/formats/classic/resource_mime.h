// The MIME type of a resource path for the classic readers. The table is the program's one
// table in src/dict (same extensions, same order, same default); this name only gives the
// classic readers a local spelling for it. Stateless; callable from any thread.
#pragma once

#include <string_view>

#include "dict/resource_mime.h"

namespace tarnwick::classic::ResourceMIME {

inline std::string_view typeForPath(std::string_view path) { return dict::ResourceMIME::typeForPath(path); }

}  // namespace tarnwick::classic::ResourceMIME
