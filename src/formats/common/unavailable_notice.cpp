/*
 * Wraps a reason in a one-paragraph HTML notice, escaping it so that markup characters show as
 * plain text.
 */
#include "formats/common/unavailable_notice.h"

#include "dict/html_escape.h"

namespace tarnwick::common {

std::string unavailableNoticeHtml(std::string_view reason) {
  std::string out = "<p>Article unavailable: ";
  out.reserve(out.size() + reason.size() + 8);
  dict::appendEscapedHtml(out, reason);
  out += "</p>";
  return out;
}

}  // namespace tarnwick::common
