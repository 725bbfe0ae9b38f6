// makeArticleView: the one place the article pane gets a renderer for an entry's markup kind —
// HTML in the web view, structured (DSL) markup in the selectable text or the paragraph layout,
// raw text and unavailable entries in the plain-text view.
#pragma once

#include "dict/dictionary_entry.h"
#include "ui/article/article_environment.h"
#include "ui/article/article_view.h"
#include "ui/article/html/html_article_view.h"

namespace tarnwick::ui {

// What a renderer is made with, read from the pane and the reader's settings.
struct ArticleViewSetup {
  ArticleEnvironment environment;
  ArticleLook look;
  HtmlArticleAppearance htmlAppearance;
  bool selectableStructuredText = true;  // the setting dslSelectableText
};

// Which renderer shows `kind` under `setup`: the pane makes a new view only when this changes.
enum class ArticleViewVariant { html, structuredText, structuredParagraphs, plainText };
ArticleViewVariant articleViewVariant(dict::EntryMarkup::Kind kind, const ArticleViewSetup& setup);

// A renderer for articles of `kind`, a child of `parent`, already given the setup's look.
ArticleView* makeArticleView(dict::EntryMarkup::Kind kind, const ArticleViewSetup& setup, QWidget* parent);

// Gives an existing renderer (made by makeArticleView) the setup's look.
void applyArticleLook(ArticleView* view, const ArticleViewSetup& setup);

}  // namespace tarnwick::ui
