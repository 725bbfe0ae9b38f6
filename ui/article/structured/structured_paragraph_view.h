// StructuredParagraphView: a structured (DSL) article as paragraph rows — the renderer while the
// setting dslSelectableText is off. Rows 6 px apart; a paragraph's pictures follow its text, one
// row each, 4 px apart, with rounded corners (placeholders in orange); cross-references are
// underlined, sounds not; no underline follows the pointer, and the cross-reference under it is
// reported only while hoverLinkChoices is on. Find paints the system yellow and orange and
// leaves the text colour as it is.
//
// Built on the same text widget as the text view (one document, a block per row), so selection
// may run across paragraphs and a row's hover needs no hit region of its own.
#pragma once

#include "ui/article/structured/structured_article_view.h"

namespace tarnwick::ui {

class StructuredParagraphView final : public StructuredArticleView {
 public:
  explicit StructuredParagraphView(ArticleEnvironment environment, QWidget* parent = nullptr)
      : StructuredArticleView(StructuredLayout::paragraphs, std::move(environment), parent) {}
};

}  // namespace tarnwick::ui
