// What the structured and plain-text article views share from their pane: the executor and pool
// the find search runs on, the window's find model, the pane's sound player, the interface
// language, and the look settings that decide how an article is drawn.
#pragma once

#include <string>

namespace tarnwick::runtime {
class UiExecutor;
class TaskPool;
}  // namespace tarnwick::runtime
namespace tarnwick::find {
class ArticleFindModel;
}
namespace tarnwick::reader {
class ReaderInterop;
}

namespace tarnwick::ui {

class ArticleAudioPlayback;

struct ArticleEnvironment {
  runtime::UiExecutor* ui = nullptr;      // with pool and find: find in the article
  runtime::TaskPool* pool = nullptr;
  find::ArticleFindModel* find = nullptr;
  ArticleAudioPlayback* audio = nullptr;  // null: sound links play nothing
  std::string language;                   // interface locale identifier; empty: the process's
  const reader::ReaderInterop* interop = nullptr;  // the host's actions for selected text; null: none
};

struct ArticleLook {
  bool dark = false;                          // the article is shown on the dark page
  std::string darkBackgroundHex = "201E16";   // the setting articleBackgroundDarkHex
  bool underlineLinksOnHover = true;          // the setting underlineLinksOnHover
  bool hoverLinkChoices = true;               // the setting hoverLinkChoices (paragraph view)
  bool pinchZoom = true;                      // the setting pinchZoom
  friend bool operator==(const ArticleLook&, const ArticleLook&) = default;
};

}  // namespace tarnwick::ui
