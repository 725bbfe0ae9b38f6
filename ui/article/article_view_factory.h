// makeArticleView: the one place the article pane gets a renderer for an entry — HTML in the web
// view, except a dictd article's, whose preformatted text shows natively, and HTML that is only
// styled text (article/simple_html.h) in lines of at most 1,000 runs, also drawn natively;
// structured (DSL) markup in the selectable text or the paragraph layout; raw text and
// unavailable entries in the plain-text view. The web view comes from the web module, loaded
// with the first one; when the module cannot be loaded, the HTML article's text shows in the
// plain-text view.
#pragma once

#include "dict/dictionary_entry.h"
#include "ui/article/article_environment.h"
#include "ui/article/article_view.h"
#include "ui/article/web_article_view.h"

namespace tarnwick::ui {

// What a renderer is made with, read from the pane and the reader's settings.
struct ArticleViewSetup {
  ArticleEnvironment environment;
  ArticleLook look;
  HtmlArticleAppearance htmlAppearance;
  bool selectableStructuredText = true;  // the setting dslSelectableText
};

// Which renderer shows `entry` under `setup`: the pane makes a new view only when this changes.
// `styleSheet`: the entry's dictionary has a style sheet of its own, which only the web view
// applies (its styled-text HTML then goes there too).
enum class ArticleViewVariant { html, structuredText, structuredParagraphs, plainText, preformattedText, simpleHtml };
ArticleViewVariant articleViewVariant(const dict::DictionaryEntry& entry, const ArticleViewSetup& setup,
                                     bool styleSheet = false);

// A renderer of `variant`, a child of `parent`, already given the setup's look.
ArticleView* makeArticleView(ArticleViewVariant variant, const ArticleViewSetup& setup, QWidget* parent);

// Gives an existing renderer (made by makeArticleView) the setup's look.
void applyArticleLook(ArticleView* view, const ArticleViewSetup& setup);

}  // namespace tarnwick::ui
