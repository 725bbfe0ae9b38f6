// The content type of an article resource, named by its file extension (case-insensitive):
// pictures, sounds, style sheets, scripts, HTML and fonts; "application/octet-stream" for any
// other extension or none. Stateless; callable from any thread.
#pragma once

#include <string_view>

namespace tarnwick::dict::ResourceMIME {

// The type for the extension of the last path component of `path` (after its last '.').
std::string_view typeForPath(std::string_view path);

}  // namespace tarnwick::dict::ResourceMIME
