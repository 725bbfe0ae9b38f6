// Shared by the web view's window tests: dictionaries made at test time and entries shown in a
// real HtmlArticleView (scripts run in the page: qt_test_support.h).
#pragma once

#include <QString>
#include <QVariant>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dict/dictionary_source.h"
#include "qt_test_support.h"
#include "ui/article/article_view.h"
#include "ui/article/html/html_article_view.h"

namespace tarnwick::testing {

// An MDict dictionary (`name`.mdx, and `name`.mdd when `resources` is not empty) in `dir`.
struct MdictFiles {
  std::shared_ptr<const dict::DictionarySource> mdx;
  std::shared_ptr<const dict::DictionaryResourceProvider> mdd;
};
MdictFiles makeMdict(const std::filesystem::path& dir, const std::string& name, const std::string& title,
                     const std::vector<std::pair<std::string, std::string>>& articles,
                     const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& resources = {});

// A ZIM archive whose entries are (url, mime index, content) in `dir`/`name`.zim; mime types
// text/html, text/css, image/png.
std::shared_ptr<const dict::DictionarySource> makeZim(const std::filesystem::path& dir, const std::string& name,
                                                      const std::vector<std::tuple<std::string, int, std::string>>& entries);

// The first entry of `word`, with the source's identifier set.
ui::ArticleInput inputFor(const dict::DictionarySource& source, const std::string& word,
                          std::optional<library::DictionaryCompanions> companions = {});

// An HTML entry of a dictionary of its own (a new identifier), without companions.
ui::ArticleInput htmlInput(const std::string& word, std::string html);

// Shows `input` and waits for the page (or plain text) to be painted.
bool showAndWait(ui::HtmlArticleView& view, const ui::ArticleInput& input);

// A one-pixel-wide solid PNG of the colour (r, g, b), 8×8 pixels.
std::vector<std::uint8_t> solidPng(int r, int g, int b);

}  // namespace tarnwick::testing
