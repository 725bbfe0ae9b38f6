// XDXF article fields ("x") of StarDict dictionaries, as HTML: the program's one XDXF
// converter (formats/xdxf), whose result is wrapped in <div class="sdct_x">…</div>.
// Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::stardict {

std::string xdxfFieldToHtml(std::string_view xdxf);

}  // namespace tarnwick::stardict
