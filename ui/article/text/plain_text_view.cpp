/*
 * Reduces the entries of an article to plain strings and lays them out as one text document.
 * showArticle() fills parts_, and rebuild() makes the document from parts_, the zoom and the
 * palette, then gives it to present(). Since the parts are kept, the base class can call rebuild()
 * again after a change of zoom or palette without the original input.
 */
#include "ui/article/text/plain_text_view.h"

#include <QApplication>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>
#include <utility>

#include "article/structured_styling.h"
#include "l10n/reader_l10n.h"
#include "manager/unavailable_reason.h"
#include "ui/article/article_zoom_gestures.h"
#include "ui/article/structured/structured_document.h"
#include "ui/article/text/article_text_browser.h"

namespace tarnwick::ui {

PlainTextView::PlainTextView(ArticleEnvironment environment, QWidget* parent)
    : TextArticleView(std::move(environment), parent) {
  browser()->setObjectName(QStringLiteral("article.plain.text"));
  // The system yellow and orange; the matched text keeps its colour.
  browser()->setFindColors({QColor(0xff, 0xcc, 0x00), QColor(0xff, 0x95, 0x00), std::nullopt});
}

void PlainTextView::showArticle(const ArticleInput& input) {
  parts_.clear();
  const auto add = [&](const std::shared_ptr<const dict::DictionaryEntry>& entry) {
    // A missing entry adds no part, so parts_ can stay empty; rebuild() then presents an empty
    // document.
    if (!entry) return;
    const auto& markup = entry->markup;
    Part part;
    if (const auto* raw = std::get_if<dict::EntryMarkup::RawText>(&markup.body())) {
      part.text = QString::fromStdString(raw->text);
      if (part.text.isEmpty()) {
        const auto& language = environment().language;
        part.text = QString::fromStdString(l10n::ReaderL10n::render(
            "(empty body)", {}, language.empty() ? std::nullopt : std::optional<std::string>(language)));
      }
    } else if (const auto* gone = std::get_if<dict::EntryMarkup::Unavailable>(&markup.body())) {
      // A dictionary whose files are being replaced says so in the reader's language, and so
      // does every reason the reader's table has (a damaged index or article); any other stays
      // as it is.
      const auto& language = environment().language;
      // An empty language is passed on as no choice at all, not as a language with an empty name.
      const auto chosen = language.empty() ? std::nullopt : std::optional<std::string>(language);
      part.text = QString::fromStdString(gone->reason == manager::kFilesChangingReason
                                             ? l10n::ReaderL10n::render("Unavailable, files changing", {}, chosen)
                                             : l10n::ReaderL10n::render(gone->reason, {}, chosen));
      part.unavailable = true;
    } else {
      part.text = QString::fromStdString(markup.plainText());
    }
    parts_.push_back(std::move(part));
  };
  // The main entry goes first because showsUnavailable() looks at the front part.
  add(input.entry);
  for (const auto& more : input.collapsed) add(more);
  rebuild();
}

// Neither setting changes the text or its layout, so no rebuild is needed.
void PlainTextView::setLook(const ArticleLook& look) {
  browser()->setHoverUnderline(look.underlineLinksOnHover);
  gestures()->setPinchEnabled(look.pinchZoom);
}

void PlainTextView::rebuild() {
  auto document = std::make_unique<QTextDocument>();
  document->setUndoRedoEnabled(false);
  // The margins are left to present(), which sets them on the root frame together with the header
  // inset.
  document->setDocumentMargin(0);
  QFont font = QApplication::font();
  font.setPointSizeF(article::kBaseTypeSize * zoom());
  font.setItalic(showsUnavailable());
  document->setDefaultFont(font);
  {
    // The inner block ends the cursor's life before the document is moved into present().
    ArticleBuildCursor edit(document.get());
    QTextCursor& cursor = *edit;
    QColor secondary = palette().color(QPalette::Text);
    secondary.setAlphaF(0.55);
    for (std::size_t i = 0; i < parts_.size(); ++i) {
      // A rule stands between parts, not before the first: three parts get two rules.
      if (i > 0) {
        insertEntrySeparator(cursor, 10 * zoom(), palette().color(QPalette::Text));
        // The new block starts with default formats, so the text after the rule takes nothing over
        // from it.
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
      }
      // The reason of an unavailable entry: italic, in the secondary colour.
      QTextCharFormat format;
      // The document's default font follows the first part alone. Each part sets its own slant, so
      // a normal entry after an unavailable one is upright.
      QFont partFont = font;
      partFont.setItalic(parts_[i].unavailable);
      // FontPropertiesAll writes out every font property, "not italic" included, which is what
      // lets it override an italic default font.
      format.setFont(partFont, QTextCharFormat::FontPropertiesAll);
      if (parts_[i].unavailable) format.setForeground(secondary);
      cursor.insertText(parts_[i].text, format);
    }
  }
  present(std::move(document));
}

}  // namespace tarnwick::ui
