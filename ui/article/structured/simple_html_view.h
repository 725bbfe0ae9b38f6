// SimpleHtmlView: an HTML article that is only styled text (article/simple_html.h: coloured,
// bold, italic, small text with line breaks, as StarDict's Pango markup becomes) drawn natively,
// so that it never needs the web engine. Find, zoom, the selection menu, the header inset and the
// rule between collapsed entries are the structured views'; a collapsed entry outside the subset
// shows as its lines of plain text.
#pragma once

#include "ui/article/structured/structured_article_view.h"

namespace tarnwick::ui {

class SimpleHtmlView final : public StructuredArticleView {
 public:
  explicit SimpleHtmlView(ArticleEnvironment environment, QWidget* parent = nullptr)
      : StructuredArticleView(StructuredLayout::simpleHtml, std::move(environment), parent) {}
};

}  // namespace tarnwick::ui
