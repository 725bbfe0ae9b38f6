#include "ui/article/structured/structured_article_view.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "article/article_link.h"
#include "article/article_zoom.h"
#include "find/find_scan.h"
#include "formats/dsl/dsl_bundle.h"
#include "ui/article/article_zoom_gestures.h"
#include "ui/article/sound/article_audio_playback.h"
#include "ui/article/text/article_text_browser.h"

namespace tarnwick::ui {

namespace {

// Secondary text: the text colour at 55 %.
QColor secondaryOf(const QPalette& palette) {
  QColor c = palette.color(QPalette::Text);
  c.setAlphaF(0.55);
  return c;
}

}  // namespace

StructuredArticleView::StructuredArticleView(StructuredLayout layout, ArticleEnvironment environment, QWidget* parent)
    : ArticleView(parent), layout_(layout), environment_(std::move(environment)) {
  QImageReader::setAllocationLimit(64);  // MiB per article picture
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  browser_ = new ArticleTextBrowser(this);
  browser_->setObjectName(layout == StructuredLayout::text ? QStringLiteral("article.structured.text")
                                                           : QStringLiteral("article.structured.paragraphs"));
  if (layout == StructuredLayout::paragraphs) {
    // The system yellow and orange; the matched text keeps its colour.
    browser_->setFindColors({QColor(0xff, 0xcc, 0x00), QColor(0xff, 0x95, 0x00), std::nullopt});
  }
  browser_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  box->addWidget(browser_);
  browser_->onLinkActivated = [this](const QString& href, Qt::KeyboardModifiers modifiers) {
    activateLink(href, modifiers);
  };
  browser_->onLinkHovered = [this](const QString& href) {
    // The paragraph rows report hover only while the link choices follow the pointer.
    if (layout_ == StructuredLayout::paragraphs && !look_.hoverLinkChoices) return;
    const auto link = article::parseArticleLink(href.toStdString());
    const auto* reference = std::get_if<article::CrossReferenceLink>(&link);
    Q_EMIT crossReferenceHovered(reference ? QString::fromStdString(reference->word) : QString());
  };
  browser_->onFirstPaint = [this] { Q_EMIT painted(); };
  gestures_ = new ArticleZoomGestures(
      browser_->viewport(), [this] { return zoom_; }, [this](double factor) { Q_EMIT zoomRequested(factor); });
  connect(browser_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    QTimer::singleShot(0, this, [this, value] { Q_EMIT articleScrolled(article::headerScrollProgress(value)); });
  });
  applyHover();
  if (environment_.find && environment_.ui && environment_.pool) {
    scan_ = std::make_unique<find::FindScan>(
        *environment_.find, *environment_.ui, *environment_.pool,
        [this](const std::vector<find::TextRange>& ranges, std::int64_t ordinal) {
          browser_->paintMatches(ranges, ordinal);
        });
  }
}

StructuredArticleView::~StructuredArticleView() = default;

void StructuredArticleView::showArticle(const ArticleInput& input) {
  entry_ = input.entry;
  bundle_ = input.companions ? input.companions->dslBundle : nullptr;
  rebuild();
}

void StructuredArticleView::setZoom(double factor) {
  const double zoom = article::sanitizedZoom(factor);
  if (zoom == zoom_) return;
  zoom_ = zoom;
  rebuild();
}

void StructuredArticleView::setLook(const ArticleLook& look) {
  if (look == look_) return;
  const bool redraw = look.dark != look_.dark || look.darkBackgroundHex != look_.darkBackgroundHex;
  look_ = look;
  applyHover();
  gestures_->setPinchEnabled(look.pinchZoom);
  if (redraw) rebuild();
}

void StructuredArticleView::applyHover() {
  // The paragraph rows never underline under the pointer (their cross-references always are).
  browser_->setHoverUnderline(layout_ == StructuredLayout::text && look_.underlineLinksOnHover);
}

void StructuredArticleView::setHeaderInset(int inset) {
  headerInset_ = inset;
  browser_->setHeaderInset(inset);
}

QString StructuredArticleView::searchedText() const { return browser_->document()->toRawText(); }

void StructuredArticleView::rebuild() {
  const auto* structured =
      entry_ ? std::get_if<dict::EntryMarkup::Structured>(&entry_->markup.body()) : nullptr;
  StructuredTextStyle style;
  style.layout = layout_;
  style.zoom = zoom_;
  style.dark = look_.dark;
  style.darkBackgroundHex = look_.darkBackgroundHex;
  style.text = palette().color(QPalette::Text);
  style.secondary = secondaryOf(palette());
  style.link = palette().color(QPalette::Highlight);
  style.language = environment_.language;
  auto document = buildStructuredDocument(structured ? structured->paragraphs : std::vector<dict::DSLParagraph>{},
                                          bundle_, style);
  document->setParent(browser_);
  browser_->clearHover();
  browser_->setExtraSelections({});
  browser_->setDocument(document.release());  // deletes the previous one, its child
  browser_->setHeaderInset(headerInset_);
  browser_->verticalScrollBar()->setValue(0);
  browser_->expectPaint();
  browser_->viewport()->update();
  if (scan_) scan_->setText(browser_->document()->toRawText().toStdU16String());
}

void StructuredArticleView::activateLink(const QString& href, Qt::KeyboardModifiers modifiers) {
  const auto link = article::parseArticleLink(href.toStdString());
  if (const auto* reference = std::get_if<article::CrossReferenceLink>(&link)) {
    Q_EMIT crossReferenceActivated(QString::fromStdString(reference->word), modifiers.testFlag(Qt::AltModifier));
  } else if (const auto* sound = std::get_if<article::SoundLink>(&link)) {
    playStructuredSound(environment_.audio, bundle_, sound->name);
  }
  // Any other link: nothing (an article never reaches the network).
}

}  // namespace tarnwick::ui
