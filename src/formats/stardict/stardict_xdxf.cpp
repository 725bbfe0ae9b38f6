/*
 * Passes the field text straight to the shared converter, adding nothing itself.
 */
#include "formats/stardict/stardict_xdxf.h"

#include "formats/xdxf/xdxf_to_html.h"

namespace tarnwick::stardict {

std::string xdxfFieldToHtml(std::string_view xdxf) { return xdxf::Xdxf2Html::convert(xdxf); }

}  // namespace tarnwick::stardict
