// StructuredArticleView: a structured (DSL) article in a read-only, selectable text — the two
// structured renderers, which differ in layout (structured_document.h) and in small ways below,
// the preformatted view of dictd articles, whose lines it reads back from their HTML, and the
// simple HTML view of HTML articles that are only styled text (article/simple_html.h).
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
//
// The entries collapsed into the entry's result row follow it in the same text, a rule between
// two entries (markup other than the layout's own as its lines of text), so find, links and
// zoom cover them all.
#pragma once

#include <memory>
#include <vector>

#include "article/simple_html.h"
#include "ui/article/structured/structured_document.h"
#include "ui/article/text/text_article_view.h"

namespace tarnwick::dsl {
class DSLBundle;
}

namespace tarnwick::ui {

class StructuredArticleView : public TextArticleView {
  Q_OBJECT

 public:
  ~StructuredArticleView() override;

  void showArticle(const ArticleInput& input) override;
  // Rebuilds the text when the appearance or the dark background changed.
  void setLook(const ArticleLook& look);
  const ArticleLook& look() const { return look_; }
  // Activates a link of the article as a click on it does.
  void activateLink(const QString& href, Qt::KeyboardModifiers modifiers);

 protected:
  StructuredArticleView(StructuredLayout layout, ArticleEnvironment environment, QWidget* parent);

 private:
  void rebuild() override;
  void applyHover();

  StructuredLayout layout_;
  ArticleLook look_;
  std::shared_ptr<const dsl::DSLBundle> bundle_;
  // The entry and those collapsed into its row: the structured layouts' paragraphs, or the
  // preformatted layout's lines, reflowed.
  StructuredParts parts_;
  std::vector<std::vector<article::PreformattedParagraph>> preformatted_;
  std::vector<std::vector<article::SimpleHtmlLine>> simpleHtml_;  // the simple HTML layout's lines
};

// The lines of a dictd article (its HTML read back by DictdArticle::paragraphs) for the
// preformatted layout; any other markup as its plain text (an unavailable entry's reason), one
// paragraph a line.
std::vector<dict::DSLParagraph> preformattedParagraphs(const dict::EntryMarkup& markup);

}  // namespace tarnwick::ui
