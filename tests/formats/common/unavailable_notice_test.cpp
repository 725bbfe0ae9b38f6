/*
 * Checks that a reason becomes an HTML paragraph, both as a bare string and as markup.
 */
#include "formats/common/unavailable_notice.h"

#include <gtest/gtest.h>

namespace tarnwick::common {
namespace {

TEST(UnavailableNotice, EscapesItsReasonOnce) {
  struct Case {
    std::string reason;
    std::string html;
  };
  // The reason counts as plain text, so an existing "&lt;" has its ampersand escaped; quotes stay
  // as they are, and an empty reason still gives the paragraph.
  const Case cases[] = {
      {"a < b & c > d", "<p>Article unavailable: a &lt; b &amp; c &gt; d</p>"},
      {"&lt;", "<p>Article unavailable: &amp;lt;</p>"},
      {"\"q\"", "<p>Article unavailable: \"q\"</p>"},
      {"", "<p>Article unavailable: </p>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unavailableNoticeHtml(c.reason), c.html);
    EXPECT_EQ(unavailableNotice(c.reason), dict::EntryMarkup::html(c.html));
  }
}

}  // namespace
}  // namespace tarnwick::common
