#include "ui/article/text/plain_text_view.h"

#include <QApplication>
#include <QTextCursor>
#include <QTextDocument>

#include "article/structured_styling.h"
#include "l10n/reader_l10n.h"
#include "ui/article/article_zoom_gestures.h"
#include "ui/article/text/article_text_browser.h"

namespace tarnwick::ui {

PlainTextView::PlainTextView(ArticleEnvironment environment, QWidget* parent)
    : TextArticleView(std::move(environment), parent) {
  browser()->setObjectName(QStringLiteral("article.plain.text"));
  // The system yellow and orange; the matched text keeps its colour.
  browser()->setFindColors({QColor(0xff, 0xcc, 0x00), QColor(0xff, 0x95, 0x00), std::nullopt});
}

void PlainTextView::showArticle(const ArticleInput& input) {
  unavailable_ = false;
  text_.clear();
  if (input.entry) {
    const auto& markup = input.entry->markup;
    if (const auto* raw = std::get_if<dict::EntryMarkup::RawText>(&markup.body())) {
      text_ = QString::fromStdString(raw->text);
      if (text_.isEmpty()) {
        const auto& language = environment().language;
        text_ = QString::fromStdString(l10n::ReaderL10n::render(
            "(empty body)", {}, language.empty() ? std::nullopt : std::optional<std::string>(language)));
      }
    } else if (const auto* gone = std::get_if<dict::EntryMarkup::Unavailable>(&markup.body())) {
      text_ = QString::fromStdString(gone->reason);
      unavailable_ = true;
    } else {
      text_ = QString::fromStdString(markup.plainText());
    }
  }
  rebuild();
}

void PlainTextView::setLook(const ArticleLook& look) {
  browser()->setHoverUnderline(look.underlineLinksOnHover);
  gestures()->setPinchEnabled(look.pinchZoom);
}

void PlainTextView::rebuild() {
  auto* document = new QTextDocument;
  document->setUndoRedoEnabled(false);
  document->setDocumentMargin(0);
  QFont font = QApplication::font();
  font.setPointSizeF(article::kBaseTypeSize * zoom());
  font.setItalic(unavailable_);
  document->setDefaultFont(font);
  document->setPlainText(text_);
  if (unavailable_) {
    QTextCursor all(document);
    all.select(QTextCursor::Document);
    QTextCharFormat format;
    QColor secondary = palette().color(QPalette::Text);
    secondary.setAlphaF(0.55);
    format.setForeground(secondary);
    all.mergeCharFormat(format);
  }
  present(document);
}

}  // namespace tarnwick::ui
