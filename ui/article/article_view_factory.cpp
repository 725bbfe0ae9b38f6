#include "ui/article/article_view_factory.h"

#include <algorithm>

#include "article/simple_html.h"
#include "formats/dictd/dictd_article.h"
#include "ui/article/structured/preformatted_text_view.h"
#include "ui/article/structured/simple_html_view.h"
#include "ui/article/structured/structured_document.h"
#include "ui/article/structured/structured_paragraph_view.h"
#include "ui/article/structured/structured_text_view.h"
#include "ui/article/text/plain_text_view.h"
#include "ui/web_module.h"

namespace tarnwick::ui {

namespace {

// A native line draws only its first kMostStyledRunsOnALine runs styled (each costs a shaping of
// its own on the UI thread): HTML with a line of more runs goes to the web view, which draws them
// all styled in its own process.
bool drawnNatively(const std::string& html) {
  const auto lines = article::simpleHtmlLines(html);
  return lines && std::all_of(lines->begin(), lines->end(), [](const article::SimpleHtmlLine& line) {
           return line.runs.size() <= kMostStyledRunsOnALine;
         });
}

}  // namespace

ArticleViewVariant articleViewVariant(const dict::DictionaryEntry& entry, const ArticleViewSetup& setup,
                                     bool styleSheet) {
  using Kind = dict::EntryMarkup::Kind;
  switch (entry.markup.kind()) {
    case Kind::html:
      // A dictd article is plain text in a <pre>: drawn natively, it needs no web engine.
      if (entry.sourceFormat == dict::DictionaryFormat::dictd &&
          dictd::DictdArticle::looksMade(std::get<dict::EntryMarkup::Html>(entry.markup.body()).html)) {
        return ArticleViewVariant::preformattedText;
      }
      // Only styled text, which no style sheet of the dictionary's restyles, in lines of a bounded
      // number of runs: drawn natively too.
      if (!styleSheet && drawnNatively(std::get<dict::EntryMarkup::Html>(entry.markup.body()).html)) {
        return ArticleViewVariant::simpleHtml;
      }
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

ArticleView* makeArticleView(ArticleViewVariant variant, const ArticleViewSetup& setup, QWidget* parent) {
  ArticleView* view = nullptr;
  switch (variant) {
    case ArticleViewVariant::html: {
      const WebModuleFactories* web = WebModule::factories();
      if (web == nullptr) {
        view = new PlainTextView(setup.environment, parent);  // the module's failure is logged
        break;
      }
      WebArticleView* html = web->makeArticleView(parent);
      if (setup.environment.find) html->attachFindModel(setup.environment.find);
      html->setInterop(setup.environment.interop);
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
    case ArticleViewVariant::preformattedText:
      view = new PreformattedTextView(setup.environment, parent);
      break;
    case ArticleViewVariant::simpleHtml:
      view = new SimpleHtmlView(setup.environment, parent);
      break;
  }
  static constexpr const char* kNames[] = {"article.html", "article.structured-text", "article.structured-paragraphs",
                                           "article.plain", "article.preformatted", "article.simple-html"};
  view->setObjectName(QString::fromLatin1(kNames[static_cast<int>(variant)]));
  applyArticleLook(view, setup);
  return view;
}

void applyArticleLook(ArticleView* view, const ArticleViewSetup& setup) {
  if (auto* html = qobject_cast<WebArticleView*>(view)) {
    html->setAppearance(setup.htmlAppearance);
    html->setPinchZoom(setup.look.pinchZoom);
  } else if (auto* structured = qobject_cast<StructuredArticleView*>(view)) {
    structured->setLook(setup.look);
  } else if (auto* plain = qobject_cast<PlainTextView*>(view)) {
    plain->setLook(setup.look);
  }
}

}  // namespace tarnwick::ui
