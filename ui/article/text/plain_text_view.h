// PlainTextView: an article shown as plain selectable text — raw-text entries (the localised
// "(empty body)" for an empty one), the reason shown in place of an unavailable entry (italic,
// in the secondary text colour), and the plain text of any other markup handed to it. The system
// font at 13 pt × zoom. Find paints matches in the system yellow, the current one in orange, and
// leaves the text colour as it is. Entries collapsed into the entry's result row follow it, a rule
// between two entries.
#pragma once

#include <vector>

#include "ui/article/text/text_article_view.h"

namespace tarnwick::ui {

class PlainTextView final : public TextArticleView {
  Q_OBJECT

 public:
  explicit PlainTextView(ArticleEnvironment environment, QWidget* parent = nullptr);

  void showArticle(const ArticleInput& input) override;
  void setLook(const ArticleLook& look);

  // Whether the entry shown (the first, when several are) is an unavailable one.
  bool showsUnavailable() const { return !parts_.empty() && parts_.front().unavailable; }

 private:
  struct Part {
    QString text;
    bool unavailable = false;
  };
  void rebuild() override;

  std::vector<Part> parts_;  // the entry, then those collapsed into its row
};

}  // namespace tarnwick::ui
