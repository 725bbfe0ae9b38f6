/*
 * Draws a structured article as a column of rich-text labels, one per paragraph, with the
 * paragraph's pictures or their placeholders stacked below its text. A new article, zoom or look
 * runs the same full rebuild, which refills three parallel lists (paragraph data, labels, start
 * offsets) and hands the joined plain text to the find scan. The scan answers with ranges over
 * that joined text; these are mapped back to paragraphs through the start offsets, and the labels
 * whose highlights changed get new HTML. The three lists must stay the same length and order,
 * since one index serves them all. Clicked links either leave as a signal, for a cross-reference,
 * or play a sound.
 */
#include "ui/article/structured/structured_paragraph_view.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "article/article_link.h"
#include "article/article_zoom.h"
#include "article/structured_styling.h"
#include "find/find_scan.h"
#include "ui/article/article_zoom_gestures.h"
#include "ui/article/structured/structured_document.h"

namespace tarnwick::ui {

namespace {

const QColor kMatch(0xff, 0xcc, 0x00);
const QColor kCurrent(0xff, 0x95, 0x00);
// The same value as kCurrent in another role: this one colours placeholder text, that one is the
// background behind the current match.
const QColor kOrange(0xff, 0x95, 0x00);

// The column of rows: tells once when it was painted after a new article.
class Column final : public QWidget {
 public:
  using QWidget::QWidget;
  // Runs after every paint, not just the first; the once-only rule is kept by paintPending_ in the
  // callback that rebuild() installs. May be empty.
  std::function<void()> onPaint;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QWidget::paintEvent(event);
    if (onPaint) onPaint();
  }
};

QString cssColor(const QColor& c) { return c.name(QColor::HexRgb); }

// Scales the picture to the given size and clips its corners to a radius of 4. The size is cut to
// whole pixels for the pixmap, so 120.7 gives 120.
QPixmap rounded(const QImage& image, double width, double height) {
  QPixmap out(QSize(static_cast<int>(width), static_cast<int>(height)));
  // A new pixmap starts with undefined content, and the clip leaves the corners unpainted, so they
  // must be made transparent first.
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath path;
  path.addRoundedRect(QRectF(0, 0, width, height), 4, 4);
  p.setClipPath(path);
  p.drawImage(QRectF(0, 0, width, height), image);
  return out;
}

}  // namespace

StructuredParagraphView::StructuredParagraphView(ArticleEnvironment environment, QWidget* parent)
    : ArticleView(parent), environment_(std::move(environment)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("article.structured.paragraphs"));
  // The column follows the viewport's width, and with no horizontal bar the labels wrap to it
  // instead of running off the side.
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  layout->addWidget(scroll_);
  // The gestures only ask for a zoom through the signal; zoom_ changes when setZoom() is called.
  // The getter reads zoom_ at the moment of the gesture, so it is never stale.
  gestures_ = new ArticleZoomGestures(
      scroll_->viewport(), [this] { return zoom_; }, [this](double factor) { Q_EMIT zoomRequested(factor); });
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    // Reported from the event loop rather than inside the scroll bar's own signal, so listeners
    // don't run in the middle of a scroll or a rebuild. With this view as context, a pending
    // report is dropped if the view is destroyed first.
    QTimer::singleShot(0, this, [this, value] { Q_EMIT articleScrolled(article::headerScrollProgress(value)); });
  });
  // Find needs all three services. Without one of them scan_ stays null, the article still shows,
  // and rebuild() skips handing over the text.
  if (environment_.find && environment_.ui && environment_.pool) {
    scan_ = std::make_unique<find::FindScan>(
        *environment_.find, *environment_.ui, *environment_.pool,
        [this](const std::vector<find::TextRange>& ranges, std::int64_t ordinal) { paintMatches(ranges, ordinal); });
  }
}

StructuredParagraphView::~StructuredParagraphView() = default;

// Entry and archive are kept in members because later zoom and look changes rebuild from them. A
// null entry gives an empty column.
void StructuredParagraphView::showArticle(const ArticleInput& input) {
  entry_ = input.entry;
  bundle_ = input.companions ? input.companions->dslBundle : nullptr;
  rebuild();
}

void StructuredParagraphView::setZoom(double factor) {
  const double zoom = article::sanitizedZoom(factor);
  // Compares the sanitized value, so a factor that is corrected to the present zoom costs no
  // rebuild.
  if (zoom == zoom_) return;
  zoom_ = zoom;
  rebuild();
}

void StructuredParagraphView::setLook(const ArticleLook& look) {
  if (look == look_) return;
  look_ = look;
  gestures_->setPinchEnabled(look.pinchZoom);
  rebuild();
}

// Turns a paragraph into HTML, cutting its segments at highlight edges. Highlights are UTF-16
// offsets from the paragraph's start, and `offset` carries the position across segments, so one
// match may span several differently styled runs. For a 10-character segment with a highlight at 3
// to 5, the pieces are 0–3, 3–5 (with background) and 5–10.
QString StructuredParagraphView::html(const Paragraph& paragraph) const {
  QString out;
  int offset = 0;
  for (const Segment& segment : paragraph.segments) {
    // Split the run where highlights begin and end.
    const int end = offset + static_cast<int>(segment.text.size());
    int at = offset;
    while (at < end) {
      int next = end;
      QString background;
      for (std::size_t i = 0; i < paragraph.highlights.size(); ++i) {
        const auto [lo, hi] = paragraph.highlights[i];
        // Half-open: the character at `hi` is already outside. Where highlights overlap, the first
        // in the list wins. Either branch moves `next` to a point beyond `at`, so the loop always
        // advances.
        if (lo <= at && at < hi) {
          next = std::min(next, hi);
          background = cssColor(static_cast<int>(i) == paragraph.current ? kCurrent : kMatch);
          break;
        }
        if (lo > at) next = std::min(next, lo);
      }
      QString piece = segment.text.mid(at - offset, next - at).toHtmlEscaped();
      // Must follow the escaping, which would otherwise turn the tag into visible text. HTML would
      // show a bare newline as a space.
      piece.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
      QString style = segment.style;
      if (!background.isEmpty()) style += QStringLiteral("background-color:%1;").arg(background);
      // Both arguments go into one arg() call, so a "%1" or "%2" within the article's text is not
      // taken for a placeholder, as it would be with chained calls.
      const QString span = QStringLiteral("<span style=\"%1\">%2</span>").arg(style, piece);
      out += segment.href.isEmpty() ? span
                                    : QStringLiteral("<a href=\"%1\" style=\"%2\">%3</a>")
                                          .arg(segment.href.toHtmlEscaped(), style, piece);
      at = next;
    }
    offset = end;
  }
  return out;
}

void StructuredParagraphView::rebuild() {
  const auto* structured =
      entry_ ? std::get_if<dict::EntryMarkup::Structured>(&entry_->markup.body()) : nullptr;
  paragraphs_.clear();
  // These pointers are not owned here: the labels belong to the old column, which dies at
  // setWidget() below.
  labels_.clear();
  starts_.clear();
  auto* column = new Column;
  auto* rows = new QVBoxLayout(column);
  rows->setSpacing(6);
  rows->setContentsMargins(8, 8, 8, 8);
  const QString accent = cssColor(palette().color(QPalette::Highlight));
  const QString mono = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  const double size = article::kBaseTypeSize * zoom_;
  std::u16string searched;
  const auto indentSpacer = [](QHBoxLayout* line, int indent) {
    if (indent > 0) line->addSpacing(static_cast<int>(article::kIndentPerLevel * indent));
  };
  if (structured) {
    for (const auto& source : structured->paragraphs) {
      Paragraph paragraph;
      for (const auto& run : source.runs) {
        const auto look = article::runLook(run, look_.dark, look_.darkBackgroundHex);
        // Pictures take no part in the label's text; they get rows of their own after it.
        if (look.picture) continue;
        Segment segment;
        segment.text = QString::fromStdString(run.text);
        QString style = QStringLiteral("font-size:%1pt;").arg(size);
        if (look.monospace) style += QStringLiteral("font-family:'%1';").arg(mono.toHtmlEscaped());
        if (look.bold) style += QStringLiteral("font-weight:bold;");
        if (look.italic) style += QStringLiteral("font-style:italic;");
        bool underline = look.underline;
        QString color = look.colorHex ? QStringLiteral("#") + QString::fromStdString(*look.colorHex) : QString();
        if (look.link != article::RunLook::Link::none) {
          segment.href = QString::fromStdString(look.href);
          segment.crossReference = look.link == article::RunLook::Link::crossReference;
          // The accent replaces any colour the markup gave the run. A sound link is underlined
          // only if its run is.
          color = accent;
          underline = underline || segment.crossReference;
        }
        // "none" is written out because Qt's rich text underlines links by default.
        style += underline ? QStringLiteral("text-decoration:underline;") : QStringLiteral("text-decoration:none;");
        if (!color.isEmpty()) style += QStringLiteral("color:%1;").arg(color);
        segment.style = style;
        paragraph.segments.push_back(std::move(segment));
      }
      // A paragraph separator goes before every paragraph except the first, and counts in the
      // offsets: "abc" followed by "de" gives starts 0 and 4.
      if (!starts_.empty() || !searched.empty()) searched.push_back(u'\u2029');
      starts_.push_back(static_cast<int>(searched.size()));
      // Kept as UTF-16 so that positions in the searched text count the same units as QString does
      // in html().
      searched += QString::fromStdString(article::paragraphPlainText(source)).toStdU16String();

      auto* row = new QVBoxLayout;
      row->setSpacing(4);
      auto* line = new QHBoxLayout;
      line->setSpacing(0);
      indentSpacer(line, article::drawnIndent(source));
      auto* label = new QLabel;
      label->setTextFormat(Qt::RichText);
      label->setWordWrap(true);
      label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
      label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
      label->setText(html(paragraph));
      label->setObjectName(QStringLiteral("dslpara-%1").arg(labels_.size()));
      connect(label, &QLabel::linkActivated, this, [this](const QString& href) {
        // The signal carries only the link, so the modifier keys are read at the moment of the
        // click.
        activateLink(href, QGuiApplication::keyboardModifiers());
      });
      connect(label, &QLabel::linkHovered, this, [this](const QString& href) {
        if (!look_.hoverLinkChoices) return;
        const auto link = article::parseArticleLink(href.toStdString());
        const auto* reference = std::get_if<article::CrossReferenceLink>(&link);
        // Anything but a cross-reference, a sound link included, reports an empty word, which
        // tells listeners that no cross-reference is under the pointer.
        Q_EMIT crossReferenceHovered(reference ? QString::fromStdString(reference->word) : QString());
      });
      line->addWidget(label, 1);
      row->addLayout(line);
      for (const auto& name : article::pictureNames(source)) {
        auto* pictureLine = new QHBoxLayout;
        pictureLine->setSpacing(0);
        indentSpacer(pictureLine, article::drawnIndent(source));
        auto* picture = new QLabel;
        if (const auto image = resolvePicture(bundle_, name)) {
          const auto fitted = article::fittedPicture(image->width(), image->height());
          picture->setPixmap(rounded(*image, fitted.width, fitted.height));
        } else {
          picture->setText(QString::fromStdString(article::unresolvedPictureText(name, environment_.language)));
          QPalette orange = picture->palette();
          orange.setColor(QPalette::WindowText, kOrange);
          picture->setPalette(orange);
        }
        pictureLine->addWidget(picture);
        pictureLine->addStretch(1);
        row->addLayout(pictureLine);
      }
      rows->addLayout(row);
      labels_.push_back(label);
      paragraphs_.push_back(std::move(paragraph));
    }
  }
  // Takes up the spare height, so the rows of a short article stay at the top instead of spreading
  // out.
  rows->addStretch(1);
  // Set anew by each rebuild, so painted() is sent once per rebuild, at the new column's first
  // paint, and later repaints are silent.
  paintPending_ = true;
  column->onPaint = [this] {
    if (!paintPending_) return;
    paintPending_ = false;
    Q_EMIT painted();
  };
  scroll_->setWidget(column);  // deletes the previous column
  column_ = column;
  scroll_->verticalScrollBar()->setValue(0);
  // Last, because paintMatches() reads the lists filled above.
  if (scan_) scan_->setText(std::move(searched));
}

// Takes ranges over the whole searched text and the current match's one-based number. Old
// highlights are moved aside first, so that only labels that really differ are set again and laid
// out anew.
void StructuredParagraphView::paintMatches(const std::vector<find::TextRange>& ranges, std::int64_t ordinal) {
  std::vector<Paragraph> previous(paragraphs_.size());
  for (std::size_t i = 0; i < paragraphs_.size(); ++i) {
    previous[i].highlights = std::move(paragraphs_[i].highlights);
    previous[i].current = paragraphs_[i].current;
    paragraphs_[i].highlights.clear();
    paragraphs_[i].current = -1;
  }
  std::optional<std::size_t> currentParagraph;
  for (std::size_t k = 0; k < ranges.size(); ++k) {
    const auto begin = static_cast<int>(ranges[k].begin);
    const auto end = static_cast<int>(ranges[k].end);
    // Finds the last paragraph starting at or before the match. With starts 0, 4 and 9, a match at
    // 5 to 6 lands on index 1 and becomes 1 to 2 there. With no paragraphs the search returns the
    // beginning, and the match is skipped.
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), begin);
    if (it == starts_.begin()) continue;
    const auto index = static_cast<std::size_t>(it - starts_.begin() - 1);
    Paragraph& p = paragraphs_[index];
    if (static_cast<std::int64_t>(k) + 1 == ordinal) {
      // Taken before the highlight is appended, so the list's size is the index it is about to
      // get. A value of -1 means the paragraph doesn't hold the current match.
      p.current = static_cast<int>(p.highlights.size());
      currentParagraph = index;
    }
    p.highlights.emplace_back(begin - starts_[index], end - starts_[index]);
  }
  for (std::size_t i = 0; i < paragraphs_.size(); ++i) {
    if (paragraphs_[i].highlights != previous[i].highlights || paragraphs_[i].current != previous[i].current) {
      labels_[i]->setText(html(paragraphs_[i]));
    }
  }
  if (currentParagraph) {
    QWidget* row = labels_[*currentParagraph];
    // The margin of half a viewport above and below brings the row towards the middle rather than
    // just inside the edge.
    scroll_->ensureWidgetVisible(row, 0, scroll_->viewport()->height() / 2);
  }
}

void StructuredParagraphView::activateLink(const QString& href, Qt::KeyboardModifiers modifiers) {
  const auto link = article::parseArticleLink(href.toStdString());
  if (const auto* reference = std::get_if<article::CrossReferenceLink>(&link)) {
    // Alt held during the click is passed on as a flag; what it means is up to the receiver. Links
    // of other kinds do nothing.
    Q_EMIT crossReferenceActivated(QString::fromStdString(reference->word), modifiers.testFlag(Qt::AltModifier));
  } else if (const auto* sound = std::get_if<article::SoundLink>(&link)) {
    playStructuredSound(environment_.audio, bundle_, sound->name);
  }
}

}  // namespace tarnwick::ui
