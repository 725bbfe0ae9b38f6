// How the Apple and Babylon readers show an article they cannot produce: not as unavailable
// markup but as a short HTML notice in the article's place, so the article view always gets
// HTML from them. The dictd, Sdict and TEI readers keep dict::EntryMarkup::unavailable instead.
// Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "dict/dictionary_entry.h"

namespace tarnwick::common {

// "<p>Article unavailable: " + `reason` with & < > escaped (& first) + "</p>".
std::string unavailableNoticeHtml(std::string_view reason);

// The notice as HTML markup.
inline dict::EntryMarkup unavailableNotice(std::string_view reason) {
  return dict::EntryMarkup::html(unavailableNoticeHtml(reason));
}

}  // namespace tarnwick::common
