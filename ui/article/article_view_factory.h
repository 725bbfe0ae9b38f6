// makeArticleView: the one place the article pane gets a renderer for an entry's markup kind.
// Every kind gets the plain-text view for now; the HTML, structured and text renderers replace
// it here kind by kind.
#pragma once

#include <memory>

#include "dict/dictionary_entry.h"
#include "ui/article/article_view.h"

class QTextBrowser;

namespace tarnwick::ui {

// A renderer for articles of `kind`, a child of `parent`.
ArticleView* makeArticleView(dict::EntryMarkup::Kind kind, QWidget* parent);

// The simplest renderer: the article's readable text in a read-only text view (cross-references
// are not links here). Its text is plainText() for tests.
class PlainArticleView final : public ArticleView {
  Q_OBJECT

 public:
  explicit PlainArticleView(QWidget* parent = nullptr);
  void showArticle(const ArticleInput& input) override;
  void setZoom(double factor) override;
  QString plainText() const;

 private:
  QTextBrowser* text_;
  double zoom_ = 1.0;
  bool paintPending_ = false;
};

}  // namespace tarnwick::ui
