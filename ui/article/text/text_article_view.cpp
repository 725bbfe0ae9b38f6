#include "ui/article/text/text_article_view.h"

#include <QEvent>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <utility>

#include "article/article_zoom.h"
#include "find/find_scan.h"
#include "ui/article/article_selection_menu.h"
#include "ui/article/article_zoom_gestures.h"
#include "ui/article/text/article_text_browser.h"

namespace tarnwick::ui {

namespace {

// Wrapping at word boundaries (else anywhere) costs, for every line a word fills, the length of
// the whole word: a long enough word costs the square of its length. An article holding a word
// longer than this wraps anywhere instead, at a cost that grows with its length only.
constexpr qsizetype kLongestWordWrapped = 1000;

QTextOption::WrapMode wrapModeFor(const QString& text) {
  QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
  qsizetype previous = 0;
  for (qsizetype next = breaks.toNextBoundary(); next != -1; next = breaks.toNextBoundary()) {
    if (next - previous > kLongestWordWrapped) return QTextOption::WrapAnywhere;
    previous = next;
  }
  return QTextOption::WrapAtWordBoundaryOrAnywhere;
}

}  // namespace

TextArticleView::TextArticleView(ArticleEnvironment environment, QWidget* parent)
    : ArticleView(parent), environment_(std::move(environment)) {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  browser_ = new ArticleTextBrowser(this);
  box->addWidget(browser_);
  browser_->onFirstPaint = [this] { Q_EMIT painted(); };
  gestures_ = new ArticleZoomGestures(
      browser_->viewport(), [this] { return zoom_; }, [this](double factor) { Q_EMIT zoomRequested(factor); });
  connect(browser_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    QTimer::singleShot(0, this, [this, value] { Q_EMIT articleScrolled(article::headerScrollProgress(value)); });
  });
  browser_->onSelectionMenu = [this](QMenu& menu, const QString& selected) {
    appendSelectionActions(menu, environment_.interop, selected);
  };
  if (environment_.find && environment_.ui && environment_.pool) {
    scan_ = std::make_unique<find::FindScan>(
        *environment_.find, *environment_.ui, *environment_.pool,
        [this](const std::vector<find::TextRange>& ranges, std::int64_t ordinal) {
          browser_->paintMatches(ranges, ordinal);
        });
  }
}

TextArticleView::~TextArticleView() = default;

void TextArticleView::setZoom(double factor) {
  const double zoom = article::sanitizedZoom(factor);
  if (zoom == zoom_) return;
  zoom_ = zoom;
  rebuild();
}

void TextArticleView::setHeaderInset(int inset) {
  if (inset == headerInset_) return;  // a new inset lays the whole text out again
  headerInset_ = inset;
  browser_->setHeaderInset(inset);
}

bool TextArticleView::pinchZoomEnabled() const { return gestures_->pinchEnabled(); }

QString TextArticleView::searchedText() const { return browser_->document()->toRawText(); }

void TextArticleView::changeEvent(QEvent* event) {
  ArticleView::changeEvent(event);
  if (event->type() == QEvent::PaletteChange && browser_ && browser_->document()->characterCount() > 1) rebuild();
}

void TextArticleView::present(std::unique_ptr<QTextDocument> document) {
  document->setParent(browser_);
  browser_->clearHover();
  browser_->paintMatches({}, 0);
  const QString text = document->toRawText();
  // The document comes with the browser's wrapping and margins, so that showing it lays it out
  // once.
  const auto wrap = wrapModeFor(text);
  if (browser_->wordWrapMode() != wrap) {
    browser_->document()->clear();  // not laid out again in the new mode
    browser_->setWordWrapMode(wrap);
  }
  QTextOption option = document->defaultTextOption();
  option.setWrapMode(wrap);
  document->setDefaultTextOption(option);
  browser_->applyHeaderInset(*document);
  // The browser deletes only a document of its own making; the one shown before, its child like
  // this one, goes here once the browser has let go of it (its cursor, selections and layout are
  // the new document's). No event of that document's is being handled: present() runs from the
  // view's own calls, and the document handles none that could call it.
  QTextDocument* previous = browser_->document();
  if (previous->parent() != browser_) previous = nullptr;  // the browser's own: it deletes that one
  browser_->setDocument(document.release());
  delete previous;
  browser_->verticalScrollBar()->setValue(0);
  browser_->expectPaint();
  browser_->viewport()->update();
  if (scan_) scan_->setText(text.toStdU16String());
}

}  // namespace tarnwick::ui
