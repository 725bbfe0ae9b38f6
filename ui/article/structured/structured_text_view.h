// StructuredTextView: a structured (DSL) article as one selectable text — the renderer while the
// setting dslSelectableText is on. Blocks 4 px apart with 1 px between lines, pictures inline
// (each ending its line), placeholders in the secondary colour; the link under the pointer is
// underlined while underlineLinksOnHover is on and reported as crossReferenceHovered; find
// paints other matches #fff2a8 and the current one #ff9a3d, with the matched text dark.
#pragma once

#include "ui/article/structured/structured_article_view.h"

namespace tarnwick::ui {

class StructuredTextView final : public StructuredArticleView {
 public:
  explicit StructuredTextView(ArticleEnvironment environment, QWidget* parent = nullptr)
      : StructuredArticleView(StructuredLayout::text, std::move(environment), parent) {}
};

}  // namespace tarnwick::ui
