// PlainTextView: an article shown as plain selectable text — raw-text entries (the localised
// "(empty body)" for an empty one), the reason shown in place of an unavailable entry (italic,
// in the secondary text colour), and the plain text of any other markup handed to it. The system
// font at 13 pt × zoom. Find paints matches in the system yellow, the current one in orange, and
// leaves the text colour as it is.
#pragma once

#include "ui/article/text/text_article_view.h"

namespace tarnwick::ui {

class PlainTextView final : public TextArticleView {
  Q_OBJECT

 public:
  explicit PlainTextView(ArticleEnvironment environment, QWidget* parent = nullptr);

  void showArticle(const ArticleInput& input) override;
  void setLook(const ArticleLook& look);

  bool showsUnavailable() const { return unavailable_; }

 private:
  void rebuild() override;

  QString text_;
  bool unavailable_ = false;
};

}  // namespace tarnwick::ui
