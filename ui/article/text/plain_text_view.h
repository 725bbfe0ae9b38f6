// PlainTextView: an article shown as plain selectable text — raw-text entries (the localised
// "(empty body)" for an empty one) and the reason shown in place of an unavailable entry
// (italic, in the secondary text colour). The system font at 13 pt × zoom. Find follows the
// window's find model through a FindScan: matches yellow, the current one orange, the text
// colour unchanged.
#pragma once

#include <memory>

#include "ui/article/article_environment.h"
#include "ui/article/article_view.h"

namespace tarnwick::find {
class FindScan;
}

namespace tarnwick::ui {

class ArticleTextBrowser;
class ArticleZoomGestures;

class PlainTextView final : public ArticleView {
  Q_OBJECT

 public:
  explicit PlainTextView(ArticleEnvironment environment, QWidget* parent = nullptr);
  ~PlainTextView() override;

  void showArticle(const ArticleInput& input) override;
  void setZoom(double factor) override;
  void setLook(const ArticleLook& look);
  void setHeaderInset(int inset);

  double zoom() const { return zoom_; }
  ArticleTextBrowser* browser() const { return browser_; }
  bool showsUnavailable() const { return unavailable_; }

 private:
  void rebuild();

  ArticleEnvironment environment_;
  double zoom_ = 1.0;
  int headerInset_ = 0;
  QString text_;
  bool unavailable_ = false;
  ArticleTextBrowser* browser_;
  ArticleZoomGestures* gestures_;
  std::unique_ptr<find::FindScan> scan_;
};

}  // namespace tarnwick::ui
