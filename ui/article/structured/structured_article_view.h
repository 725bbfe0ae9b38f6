// StructuredArticleView: a structured (DSL) article in a read-only, selectable text — the two
// structured renderers, which differ in layout (structured_document.h) and in small ways below.
// Paragraphs become blocks indented 12 px per level; runs get character formats from
// article::runLook (13 pt × zoom, bold, italic, monospaced transcriptions, run colours corrected
// for the dark page, underline); cross-references and sounds are links in the accent colour;
// pictures come from the DSL resource archive at most 360 px wide (a placeholder text when one
// cannot be shown).
//
// A click on a cross-reference emits crossReferenceActivated with the word decoded exactly once
// (Alt held: the link menu is forced); a sound link plays through the environment's player (a
// sound missing from the archive reaches the player as missing data, which reports it); a run
// that is both is a cross-reference, in both views. Find follows the window's find model
// through a FindScan (destroyed with the view, so a dismantled view never reports).
#pragma once

#include <memory>
#include <optional>

#include "ui/article/article_environment.h"
#include "ui/article/article_view.h"
#include "ui/article/structured/structured_document.h"

namespace tarnwick::find {
class FindScan;
}
namespace tarnwick::dsl {
class DSLBundle;
}

namespace tarnwick::ui {

class ArticleTextBrowser;
class ArticleZoomGestures;

class StructuredArticleView : public ArticleView {
  Q_OBJECT

 public:
  ~StructuredArticleView() override;

  void showArticle(const ArticleInput& input) override;
  void setZoom(double factor) override;
  // Rebuilds the text when the look changed (appearance, dark background, hover underline).
  void setLook(const ArticleLook& look);
  void setHeaderInset(int inset);

  double zoom() const { return zoom_; }
  ArticleTextBrowser* browser() const { return browser_; }
  // The shown characters as the find search sees them (blocks separated by U+2029, a picture
  // one U+FFFC).
  QString searchedText() const;
  // Activates a link of the article as a click on it does.
  void activateLink(const QString& href, Qt::KeyboardModifiers modifiers);

 protected:
  StructuredArticleView(StructuredLayout layout, ArticleEnvironment environment, QWidget* parent);

 private:
  void rebuild();
  void applyHover();

  StructuredLayout layout_;
  ArticleEnvironment environment_;
  ArticleLook look_;
  double zoom_ = 1.0;
  int headerInset_ = 0;
  std::shared_ptr<const dict::DictionaryEntry> entry_;
  std::shared_ptr<const dsl::DSLBundle> bundle_;
  ArticleTextBrowser* browser_;
  ArticleZoomGestures* gestures_;
  std::unique_ptr<find::FindScan> scan_;
};

}  // namespace tarnwick::ui
