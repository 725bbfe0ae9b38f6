// StructuredParagraphView: a structured (DSL) article as a column of paragraph rows — the
// renderer while the setting dslSelectableText is off. Each row is one selectable label (text
// selection within a paragraph), indented 12 px per level by a spacer, followed by the
// paragraph's pictures, one per row, at most 360 px wide (the placeholder text in orange for one
// that cannot be shown). Rows are 6 px apart, a paragraph's text and pictures 4 px.
//
// Runs take their look from article::runLook, as in the text view: a cross-reference in the
// accent colour, underlined; a sound in the accent colour; a run that is both is a
// cross-reference here too. A click on a cross-reference emits crossReferenceActivated (Alt
// held: forced menu); a sound plays through the environment's player; while the look's
// hoverLinkChoices is on, the cross-reference under the pointer is reported. Find: one FindScan
// over the paragraphs' texts joined by U+2029; matches yellow, the current one orange, and the
// current match's row scrolled to the middle.
#pragma once

#include <QString>

#include <memory>
#include <vector>

#include "find/article_text_search.h"
#include "ui/article/article_environment.h"
#include "ui/article/article_view.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace tarnwick::find {
class FindScan;
}
namespace tarnwick::dsl {
class DSLBundle;
}

namespace tarnwick::ui {

class ArticleZoomGestures;

class StructuredParagraphView final : public ArticleView {
  Q_OBJECT

 public:
  explicit StructuredParagraphView(ArticleEnvironment environment, QWidget* parent = nullptr);
  ~StructuredParagraphView() override;

  void showArticle(const ArticleInput& input) override;
  void setZoom(double factor) override;
  void setLook(const ArticleLook& look);

  double zoom() const { return zoom_; }
  // The paragraph rows' labels, in order (tests, accessibility).
  const std::vector<QLabel*>& paragraphLabels() const { return labels_; }
  // Activates a link of the article as a click on it would (the label's link signal).
  void activateLink(const QString& href, Qt::KeyboardModifiers modifiers);

 private:
  struct Segment {
    QString text;
    QString style;  // CSS of the run's span
    QString href;   // empty: no link
    bool crossReference = false;
  };
  struct Paragraph {
    std::vector<Segment> segments;
    std::vector<std::pair<int, int>> highlights;  // UTF-16 offsets in the paragraph text
    int current = -1;                             // index into highlights
  };

  void rebuild();
  void paintMatches(const std::vector<find::TextRange>& ranges, std::int64_t ordinal);
  QString html(const Paragraph& paragraph) const;

  ArticleEnvironment environment_;
  ArticleLook look_;
  double zoom_ = 1.0;
  std::shared_ptr<const dict::DictionaryEntry> entry_;
  std::shared_ptr<const dsl::DSLBundle> bundle_;
  QScrollArea* scroll_;
  QWidget* column_ = nullptr;
  std::vector<Paragraph> paragraphs_;
  std::vector<QLabel*> labels_;
  std::vector<int> starts_;  // where each paragraph starts in the searched text
  ArticleZoomGestures* gestures_;
  std::unique_ptr<find::FindScan> scan_;
  bool paintPending_ = false;
};

}  // namespace tarnwick::ui
