#include "ui/article/article_view_factory.h"

#include "ui/article/structured/structured_paragraph_view.h"
#include "ui/article/structured/structured_text_view.h"
#include "ui/article/text/plain_text_view.h"

namespace tarnwick::ui {

ArticleViewVariant articleViewVariant(dict::EntryMarkup::Kind kind, const ArticleViewSetup& setup) {
  using Kind = dict::EntryMarkup::Kind;
  switch (kind) {
    case Kind::html:
      return ArticleViewVariant::html;
    case Kind::structured:
      return setup.selectableStructuredText ? ArticleViewVariant::structuredText
                                            : ArticleViewVariant::structuredParagraphs;
    case Kind::rawText:
    case Kind::unavailable:
      break;
  }
  return ArticleViewVariant::plainText;
}

ArticleView* makeArticleView(dict::EntryMarkup::Kind kind, const ArticleViewSetup& setup, QWidget* parent) {
  ArticleView* view = nullptr;
  switch (articleViewVariant(kind, setup)) {
    case ArticleViewVariant::html: {
      auto* html = new HtmlArticleView(parent);
      if (setup.environment.find) html->attachFindModel(setup.environment.find);
      view = html;
      break;
    }
    case ArticleViewVariant::structuredText:
      view = new StructuredTextView(setup.environment, parent);
      break;
    case ArticleViewVariant::structuredParagraphs:
      view = new StructuredParagraphView(setup.environment, parent);
      break;
    case ArticleViewVariant::plainText:
      view = new PlainTextView(setup.environment, parent);
      break;
  }
  static constexpr const char* kNames[] = {"article.html", "article.structured-text", "article.structured-paragraphs",
                                           "article.plain"};
  view->setObjectName(QString::fromLatin1(kNames[static_cast<int>(articleViewVariant(kind, setup))]));
  applyArticleLook(view, setup);
  return view;
}

void applyArticleLook(ArticleView* view, const ArticleViewSetup& setup) {
  if (auto* html = qobject_cast<HtmlArticleView*>(view)) {
    html->setAppearance(setup.htmlAppearance);
  } else if (auto* structured = qobject_cast<StructuredArticleView*>(view)) {
    structured->setLook(setup.look);
  } else if (auto* plain = qobject_cast<PlainTextView*>(view)) {
    plain->setLook(setup.look);
  }
}

}  // namespace tarnwick::ui
