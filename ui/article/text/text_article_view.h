// TextArticleView: what the article views built on ArticleTextBrowser share — the structured
// views and the plain-text view. It owns the browser, the article zoom (finite, 0.5…3.0), the
// zoom gestures (Ctrl+wheel, pinch → zoomRequested), the header inset, the scroll progress
// (articleScrolled one turn of the event loop after each scroll) and the find search (a FindScan
// on the window's find model, destroyed with the view so a dismantled view never reports).
// A subclass builds its document in rebuild() and hands it to present().
#pragma once

#include <QString>

#include <memory>

#include "ui/article/article_environment.h"
#include "ui/article/article_view.h"

class QTextDocument;

namespace tarnwick::find {
class FindScan;
}

namespace tarnwick::ui {

class ArticleTextBrowser;
class ArticleZoomGestures;

class TextArticleView : public ArticleView {
  Q_OBJECT

 public:
  ~TextArticleView() override;

  void setZoom(double factor) override;
  void setHeaderInset(int inset);

  double zoom() const { return zoom_; }
  // Whether a pinch changes the zoom (the setting pinchZoom as last given).
  bool pinchZoomEnabled() const;
  ArticleTextBrowser* browser() const { return browser_; }
  // The shown characters as the find search sees them (blocks separated by U+2029, a picture
  // one U+FFFC).
  QString searchedText() const;

 protected:
  TextArticleView(ArticleEnvironment environment, QWidget* parent);

  const ArticleEnvironment& environment() const { return environment_; }
  ArticleZoomGestures* gestures() const { return gestures_; }
  // Builds the document of the current article, look and zoom, and presents it.
  virtual void rebuild() = 0;
  // Shows `document` from the top, with the hover cleared, and deletes the document shown before
  // (the view keeps only the one on show); the find search runs over it; painted() follows its
  // first paint.
  void present(std::unique_ptr<QTextDocument> document);
  // A new palette (the window's appearance changed) redraws the article in its colours.
  void changeEvent(QEvent* event) override;

 private:
  ArticleEnvironment environment_;
  double zoom_ = 1.0;
  int headerInset_ = 0;
  ArticleTextBrowser* browser_ = nullptr;
  ArticleZoomGestures* gestures_ = nullptr;
  std::unique_ptr<find::FindScan> scan_;
};

}  // namespace tarnwick::ui
