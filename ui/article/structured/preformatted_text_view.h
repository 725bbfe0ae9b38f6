// PreformattedTextView: a dictd article as native text — its lines in the fixed-width font, its
// {links} as cross-references and its \pronunciations\ as transcriptions — so that plain-text
// dictionaries never need the web engine. Links, find, zoom and the selection menu are the
// structured views'.
#pragma once

#include "ui/article/structured/structured_article_view.h"

namespace tarnwick::ui {

class PreformattedTextView final : public StructuredArticleView {
 public:
  explicit PreformattedTextView(ArticleEnvironment environment, QWidget* parent = nullptr)
      : StructuredArticleView(StructuredLayout::preformatted, std::move(environment), parent) {}
};

}  // namespace tarnwick::ui
