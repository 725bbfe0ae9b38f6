#include "ui/article/text/plain_text_view.h"

#include <QApplication>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include "article/article_zoom.h"
#include "article/structured_styling.h"
#include "find/find_scan.h"
#include "l10n/reader_l10n.h"
#include "ui/article/article_zoom_gestures.h"
#include "ui/article/text/article_text_browser.h"

namespace tarnwick::ui {

PlainTextView::PlainTextView(ArticleEnvironment environment, QWidget* parent)
    : ArticleView(parent), environment_(std::move(environment)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  browser_ = new ArticleTextBrowser(this);
  browser_->setObjectName(QStringLiteral("article.plain.text"));
  // The system yellow and orange; the matched text keeps its colour.
  browser_->setFindColors({QColor(0xff, 0xcc, 0x00), QColor(0xff, 0x95, 0x00), std::nullopt});
  layout->addWidget(browser_);
  browser_->onFirstPaint = [this] { Q_EMIT painted(); };
  gestures_ = new ArticleZoomGestures(
      browser_->viewport(), [this] { return zoom_; }, [this](double factor) { Q_EMIT zoomRequested(factor); });
  connect(browser_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    QTimer::singleShot(0, this, [this, value] { Q_EMIT articleScrolled(article::headerScrollProgress(value)); });
  });
  if (environment_.find && environment_.ui && environment_.pool) {
    scan_ = std::make_unique<find::FindScan>(
        *environment_.find, *environment_.ui, *environment_.pool,
        [this](const std::vector<find::TextRange>& ranges, std::int64_t ordinal) {
          browser_->paintMatches(ranges, ordinal);
        });
  }
}

PlainTextView::~PlainTextView() = default;

void PlainTextView::showArticle(const ArticleInput& input) {
  unavailable_ = false;
  text_.clear();
  if (input.entry) {
    const auto& markup = input.entry->markup;
    if (const auto* raw = std::get_if<dict::EntryMarkup::RawText>(&markup.body())) {
      text_ = QString::fromStdString(raw->text);
      if (text_.isEmpty()) {
        const auto language = environment_.language.empty() ? std::nullopt : std::optional(environment_.language);
        text_ = QString::fromStdString(l10n::ReaderL10n::render("(empty body)", {}, language));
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

void PlainTextView::setZoom(double factor) {
  const double zoom = article::sanitizedZoom(factor);
  if (zoom == zoom_) return;
  zoom_ = zoom;
  rebuild();
}

void PlainTextView::setLook(const ArticleLook& look) {
  browser_->setHoverUnderline(look.underlineLinksOnHover);
  gestures_->setPinchEnabled(look.pinchZoom);
}

void PlainTextView::setHeaderInset(int inset) {
  headerInset_ = inset;
  browser_->setHeaderInset(inset);
}

void PlainTextView::rebuild() {
  auto* document = new QTextDocument(browser_);
  document->setUndoRedoEnabled(false);
  document->setDocumentMargin(0);
  QFont font = QApplication::font();
  font.setPointSizeF(article::kBaseTypeSize * zoom_);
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
  browser_->clearHover();
  browser_->setExtraSelections({});
  browser_->setDocument(document);  // deletes the previous one, its child
  browser_->setHeaderInset(headerInset_);
  browser_->verticalScrollBar()->setValue(0);
  browser_->expectPaint();
  browser_->viewport()->update();
  if (scan_) scan_->setText(document->toRawText().toStdU16String());
}

}  // namespace tarnwick::ui
