// WebArticleView: the article view that shows an HTML entry as a page, as the article pane and
// the view factory see it. The web engine behind it lives in the web module (ui/web_module.h),
// loaded with the first such view, so this header names none of its types.
#pragma once

#include <QByteArray>
#include <QPointF>
#include <QString>

#include <string>

#include "ui/article/article_view.h"

namespace tarnwick::find {
class ArticleFindModel;
}

namespace tarnwick::reader {
class ReaderInterop;
}

namespace tarnwick::ui {

// The reader's settings and appearance that shape the page.
struct HtmlArticleAppearance {
  bool dark = false;
  std::string backgroundHex = "FEFDEB";
  std::string backgroundDarkHex = "201E16";
  bool linenBackground = false;
  std::string linenTileURL;
  bool underlineLinksOnHover = true;
  double headerInset = 0;
  friend bool operator==(const HtmlArticleAppearance&, const HtmlArticleAppearance&) = default;
};

class WebArticleView : public ArticleView {
  Q_OBJECT

 public:
  using ArticleView::ArticleView;

  virtual void setAppearance(const HtmlArticleAppearance& appearance) = 0;
  // The host's actions for selected text (null: none), for the page's context menu.
  virtual void setInterop(const reader::ReaderInterop* interop) = 0;
  // The setting pinchZoom: off, a pinch over the page changes nothing (Ctrl+wheel still zooms).
  virtual void setPinchZoom(bool on) = 0;
  // Starts the web page, its page process and the view widget (hidden with this view) ahead of
  // the first article, with an empty page.
  virtual void warmUp() = 0;
  // The page's scroll position in CSS pixels ((0, 0) without a page).
  virtual QPointF scrollPosition() const = 0;
  // The next page loaded opens scrolled to `position` (a page shown again where it was left).
  virtual void restoreScrollPosition(QPointF position) = 0;
  // Whether the last page asked for has finished loading (false before any).
  virtual bool pageLoaded() const = 0;
  // Find in the page follows `model`'s request and current match (null: detached).
  virtual void attachFindModel(find::ArticleFindModel* model) = 0;

 Q_SIGNALS:
  // A click on a sound link: the sound's bytes (empty when the dictionary has no such file).
  void soundActivated(const QByteArray& data, const QString& path);
  void headerScrollChanged(double progress);
};

}  // namespace tarnwick::ui
