/*
 * Draws a row of hand-painted chips, one per entry of the view model's ribbonSources, and turns
 * clicks and drops on them into calls to that model. Published changes pass through
 * scheduleRefresh to refresh, which reuses, makes or deletes chips; layoutChips then sets their
 * widths and tooltips. A click or drop does not change mute state or order here: the new state
 * comes back through refresh. Chips and ribbon reach into each other: a chip sets the ribbon's
 * dropTarget_, and the ribbon fills the chip's public fields.
 */
#include "ui/chrome/dictionary_ribbon.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "lookup/lookup_view_model.h"
#include "text/unicode.h"
#include "ui/chrome/chrome_support.h"
#include "ui/engine_signal.h"
#include "ui/foreign_text.h"
#include "ui/reader/dictionary_icon_cache.h"
#include "ui/reader/reader_button_style.h"
#include "ui/reader/reader_controls.h"

namespace tarnwick::ui::chrome {

// One chip. Painted by hand: the fill and border follow its state.
class RibbonChip final : public QWidget {
 public:
  RibbonChip(DictionaryRibbon* ribbon, dict::Uuid id, QWidget* parent) : QWidget(parent), id_(id), ribbon_(ribbon) {
    setObjectName(QStringLiteral("ribbon.chip"));
    setProperty("dictionaryID", QString::fromStdString(id.toString()));
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the chip when the pointer enters or leaves; paintEvent asks underMouse(),
    // so without this the highlight could stay behind.
    setAttribute(Qt::WA_Hover);
  }

  dict::Uuid id_;
  std::optional<library::ManagedDictionary> dictionary;  // its picture (DictionaryIconCache)
  QString title;
  bool active = false;
  bool current = false;
  bool indexing = false;
  // Used only for the percentage in the tooltip; the painted arc does not grow with it.
  std::optional<double> fraction;
  // Kept without the title, which layoutChips puts in front when the chip is too narrow for it.
  QStringList help;  // the tooltip's lines
  // Counts badge slots, 0 to 2: the indexing arc and the lightning sign share one slot.
  int badges = 0;
  bool indexedBadge = false;
  bool fullTextBadge = false;
  // Set by layoutChips while the ribbon scrolls; paintEvent then stops after the picture.
  bool iconOnly = false;
  // What the title, the badges and the tooltip lines were made from.
  struct Described {
    std::string title;
    bool active = false;
    bool indexing = false;
    std::optional<double> fraction;
    bool indexingEnabled = false;
    bool indexBacked = false;
    bool fullTextEnabled = false;
    // Compared along with the rest so that a change of language rewords the tooltip of an
    // otherwise unchanged dictionary.
    std::string locale;
    friend bool operator==(const Described&, const Described&) = default;
  };
  std::optional<Described> described;
  // What the tooltip was made from: whether the title was cut, and the lines it had (none until
  // the chip is first laid out).
  std::optional<bool> tipCut;
  QStringList tipHelp;

  // The title's width is measured once per title and font: shaping a thousand titles on every
  // change of the library held the window.
  double naturalWidth() const {
    if (!titleWidth_ || measured_ != title) {
      titleWidth_ = fontMetrics().horizontalAdvance(title);
      measured_ = title;
    }
    // Rounded up and then widened by 2, so the result is a whole number and flooring it in
    // layoutChips loses nothing. A title 50.3 wide with one badge gives 16 + 14 + 4 + 16 + 50.3 =
    // 100.3, then 101 + 2 = 103.
    return std::ceil(2 * DictionaryRibbon::kHPadding + DictionaryRibbon::kIconSize + DictionaryRibbon::kIconTextSpacing +
                     badges * (DictionaryRibbon::kIconTextSpacing + 12) + *titleWidth_) +
           2;
  }
  // Room for the picture and its padding alone: 16 + 14 = 30.
  static double minWidth() { return 2 * DictionaryRibbon::kHPadding + DictionaryRibbon::kIconSize; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accentColor = accent(palette());
    const bool target = ribbon_->dropTarget_ == id_;
    // The current article's chip wins over an active one, and both win over grey. A muted
    // dictionary whose article is on screen therefore still gets the strongest fill.
    QColor fill = current ? accentColor : active ? accentColor : QColor(128, 128, 128);
    fill.setAlphaF(current ? 0.38f : active ? 0.22f : 0.10f);
    QColor border = (current || target || active) ? accentColor : QColor(128, 128, 128, 102);
    const double borderWidth = (current || target) ? 1.5 : 0.5;
    QPainterPath path;
    // A pen paints half its width on each side of the path, so the box moves in by that half to
    // keep the border inside the widget. With a border of 1.5 on a chip 24 high, the box is 24 -
    // 7.5 = 16.5 high.
    const QRectF box = QRectF(rect()).adjusted(borderWidth / 2, 3 + borderWidth / 2, -borderWidth / 2, -3 - borderWidth / 2);
    path.addRoundedRect(box, 5, 5);
    p.fillPath(path, fill);
    p.setPen(QPen(border, borderWidth));
    p.drawPath(path);
    if (underMouse()) paintHoverHighlight(p, QRectF(rect()).adjusted(0, 2, 0, -2), palette());

    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int size = DictionaryRibbon::kIconSize;
    const QRect icon = iconRect();
    if (dictionary) {
      // The dictionary's picture (beside it or inside it) or its badge, cut to a rounded square.
      QPainterPath iconPath;
      iconPath.addRoundedRect(QRectF(icon), size * 0.2, size * 0.2);
      // The clip must be undone by restore() before the title is drawn, or the text would be cut
      // to the picture's square.
      p.save();
      p.setClipPath(iconPath);
      const QPixmap picture = DictionaryIconCache::shared().icon(*dictionary, size, devicePixelRatioF());
      // Scaled to fit the square without distortion: a picture of 28 by 14 is shown as 14 by 7.
      const QSizeF shown = QSizeF(picture.deviceIndependentSize()).scaled(QSizeF(icon.size()), Qt::KeepAspectRatio);
      p.drawPixmap(QRectF(QPointF(icon.center()) - QPointF(shown.width() / 2 - 0.5, shown.height() / 2 - 0.5), shown),
                   picture, QRectF(picture.rect()));
      p.restore();
    }
    if (iconOnly) return;

    const QColor textColor = (active || current) ? palette().color(QPalette::WindowText) : secondaryText(palette());
    p.setFont(font());
    int textLeft = DictionaryRibbon::kHPadding + size + DictionaryRibbon::kIconTextSpacing;
    // On a chip 100 wide the title starts at 26 and has 100 - 26 - 8 = 66; the indexing arc takes
    // another 14 and leaves 52. A very narrow chip can make this negative, hence the max with 0
    // for the rectangle.
    int room = width() - textLeft - DictionaryRibbon::kHPadding;
    QString badgeText;
    if (!indexing && indexedBadge) badgeText += QStringLiteral(" ⚡");
    if (fullTextBadge) badgeText += QStringLiteral(" 🔎");
    if (indexing) room -= 10 + DictionaryRibbon::kIconTextSpacing;
    // The title as every title is shown (a line feed or a U+202E as a symbol), cut to its room.
    const QString shown = visibleForeignText(title + badgeText, fontMetrics(), Qt::ElideRight, room);
    QRect textRect(textLeft, 0, std::max(0, room), height());
    // QRect's right edge is the last pixel inside it, so the mirrored position needs the extra -1,
    // as in iconRect.
    if (rtl) textRect.moveRight(width() - textLeft - 1);
    p.setPen(textColor);
    p.drawText(textRect, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft), shown);
    if (indexing) {
      // A small static spinner mark: an arc in the accent colour.
      QRect spin(textRect.right() + DictionaryRibbon::kIconTextSpacing, (height() - 10) / 2, 10, 10);
      if (rtl) spin.moveRight(textRect.left() - DictionaryRibbon::kIconTextSpacing);
      p.setPen(QPen(accentColor, 1.5));
      // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: this
      // starts at the top and sweeps three quarters, leaving the upper right quarter open.
      p.drawArc(spin, 90 * 16, 270 * 16);
    }
  }

  // Where the picture is drawn.
  QRect iconRect() const {
    const int size = DictionaryRibbon::kIconSize;
    QRect icon(DictionaryRibbon::kHPadding, (height() - size) / 2, size, size);
    if (layoutDirection() == Qt::RightToLeft) icon.moveRight(width() - DictionaryRibbon::kHPadding - 1);
    return icon;
  }

  void changeEvent(QEvent* event) override {
    // The cached width belongs to the old font; naturalWidth compares only the title and would not
    // notice the change.
    if (event->type() == QEvent::FontChange) titleWidth_.reset();
    if (event->type() == QEvent::LayoutDirectionChange) update();  // the picture changes sides
    QWidget::changeEvent(event);
  }

  bool event(QEvent* event) override {
    // Over the picture its own tooltip (the title, or the title and format under a badge);
    // elsewhere the chip's.
    if (event->type() == QEvent::ToolTip && dictionary) {
      auto* help = static_cast<QHelpEvent*>(event);
      if (iconRect().contains(help->pos())) {
        const QString tip = DictionaryIconCache::shared().toolTip(*dictionary, DictionaryRibbon::kIconSize,
                                                                  devicePixelRatioF(), ribbon_->locale_);
        // Passing iconRect() makes Qt hide this tooltip once the pointer leaves the picture.
        // Returning true keeps the chip's own tooltip from replacing it.
        QToolTip::showText(help->globalPos(), foreignToolTip(tip), this, iconRect());
        return true;
      }
    }
    return QWidget::event(event);
  }

  void mousePressEvent(QMouseEvent* event) override {
    // Only the left button arms a click or drag, but every press is accepted, so none passes on to
    // the row behind the chip.
    if (event->button() == Qt::LeftButton) pressAt_ = event->position().toPoint();
    event->accept();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    // Without an armed press, or before the drag distance is reached, the move is ignored and the
    // release still counts as a click. The distance is the sum of both axes: 4 across and 3 down
    // is 7.
    if (!pressAt_ || (event->position().toPoint() - *pressAt_).manhattanLength() < QApplication::startDragDistance()) {
      return;
    }
    // Disarmed before exec, which returns only when the drag ends, so a release after it cannot
    // also toggle the mute.
    pressAt_.reset();
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setText(QString::fromStdString(id_.toString()));
    drag->setMimeData(mime);
    drag->setPixmap(grab());
    drag->exec(Qt::MoveAction);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (pressAt_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
      pressAt_.reset();
      // The identifier and the shared pointer are copied first, so both last through the call
      // whatever becomes of the chip meanwhile.
      const dict::Uuid id = id_;
      auto vm = ribbon_->vm_;
      vm->toggleSessionMute(id);
      return;
    }
    pressAt_.reset();
  }
  void dragEnterEvent(QDragEnterEvent* event) override {
    if (!event->mimeData()->hasText()) return;
    event->acceptProposedAction();
    ribbon_->dropTarget_ = id_;
    update();
  }
  void dragMoveEvent(QDragMoveEvent* event) override {
    if (event->mimeData()->hasText()) event->acceptProposedAction();
  }
  void dragLeaveEvent(QDragLeaveEvent*) override {
    // Cleared only if this chip is still the target, so a leave that arrives after another chip's
    // enter does not wipe the newer one.
    if (ribbon_->dropTarget_ == id_) ribbon_->dropTarget_.reset();
    update();
  }
  void dropEvent(QDropEvent* event) override {
    ribbon_->dropTarget_.reset();
    update();
    double x = event->position().x();
    // On a chip 100 wide, a drop at 20 in a right-to-left row becomes 80 and so means "after".
    if (layoutDirection() == Qt::RightToLeft) x = width() - x;  // "after" is the trailing half
    if (ribbon_->drop(event->mimeData()->text(), id_, x, width())) event->acceptProposedAction();
  }

 private:
  DictionaryRibbon* ribbon_;
  // Holds a value from a left press until its release or the start of a drag; empty means no click
  // is under way.
  std::optional<QPoint> pressAt_;
  // Mutable because naturalWidth is const and fills the cache when asked; empty means not yet
  // measured in the current font.
  mutable std::optional<double> titleWidth_;
  mutable QString measured_;
};

DictionaryRibbon::DictionaryRibbon(std::shared_ptr<lookup::LookupViewModel> vm, QWidget* parent)
    : QWidget(parent), vm_(std::move(vm)) {
  setObjectName(QStringLiteral("ribbon"));
  setFixedHeight(kRowHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setFocusPolicy(Qt::NoFocus);  // the chips are clicked; an empty Tab stop shows nothing
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidgetResizable(false);
  scroll_->viewport()->setAutoFillBackground(false);
  row_ = new QWidget;
  scroll_->setWidget(row_);
  // After setWidget, which switches the row's background fill on: the chips stand on the
  // controls panel's sheen, not on a flat band of the window colour.
  row_->setAutoFillBackground(false);
  arrows_ = new QWidget(this);
  left_ = new QToolButton(arrows_);
  left_->setObjectName(QStringLiteral("ribbon.left"));
  left_->setAutoRaise(true);
  setPlainSymbol(*left_, "chevron.left");
  right_ = new QToolButton(arrows_);
  right_->setObjectName(QStringLiteral("ribbon.right"));
  right_->setAutoRaise(true);
  setPlainSymbol(*right_, "chevron.right");
  connect(left_, &QToolButton::clicked, this, [this] { step(-1); });
  connect(right_, &QToolButton::clicked, this, [this] { step(+1); });
  // A picture decoded off the UI thread is drawn when it is ready, on its dictionary's chips.
  connect(&DictionaryIconCache::shared(), &DictionaryIconCache::iconReady, this, [this](const QString& id) {
    // An identifier that does not parse repaints every chip rather than none, since the picture
    // could belong to one of them.
    const auto ready = dict::Uuid::parse(id.toStdString());
    for (RibbonChip* chip : chips_) {
      if (!ready || chip->id_ == *ready) chip->update();
    }
  });
  auto& published = vm_->published();
  // Every signal ends in the same queued refresh. A further published value that refresh comes to
  // depend on has to join this list, or the chips keep its old state until something else changes.
  for (EngineSignal* signal :
       {EngineSignal::of(published.loadedSources, this), EngineSignal::of(published.sessionMutedIDs, this),
        EngineSignal::of(published.groups, this), EngineSignal::of(published.groupSelection, this),
        EngineSignal::of(published.selectedEntryID, this), EngineSignal::of(published.uiLocale, this),
        EngineSignal::of(published.searchState, this)}) {
    connect(signal, &EngineSignal::changed, this, [this] { scheduleRefresh(); });
  }
  refresh();
}

DictionaryRibbon::~DictionaryRibbon() = default;

void DictionaryRibbon::setIndexing(IsIndexing isIndexing, IndexFraction fraction) {
  // Either function may be empty, which refresh checks. They are asked only during a refresh, so
  // later progress shows at the next one.
  isIndexing_ = std::move(isIndexing);
  fraction_ = std::move(fraction);
  refresh();
}

std::vector<QWidget*> DictionaryRibbon::chips() const { return {chips_.begin(), chips_.end()}; }

void DictionaryRibbon::scheduleRefresh() {
  // Every change published in one turn of the event loop is drawn once, after them all.
  if (refreshPending_) return;
  refreshPending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the refresh, so that a change published while it runs queues another
        // instead of being lost.
        refreshPending_ = false;
        refresh();
      },
      Qt::QueuedConnection);
}

void DictionaryRibbon::refresh() {
  const auto sources = vm_->ribbonSources();
  const auto muted = vm_->published().sessionMutedIDs.get();
  const auto current = vm_->currentArticleSourceID();
  const std::string locale = localeOf(vm_->published().uiLocale);
  locale_ = locale;
  // A change of direction calls layoutChips through changeEvent at once, on the old chips; it
  // comes before any of them is deleted.
  setLayoutDirection(writesRightToLeft(locale) ? Qt::RightToLeft : Qt::LeftToRight);
  // Reuse the chips of dictionaries still shown; make the new ones. A chip whose state is what
  // it was is left as it is.
  std::unordered_multimap<dict::Uuid, RibbonChip*> shown;  // a group may name a dictionary twice
  shown.reserve(chips_.size());
  for (RibbonChip* chip : chips_) shown.emplace(chip->id_, chip);
  std::vector<RibbonChip*> chips;
  chips.reserve(sources.size());
  for (const auto& d : sources) {
    RibbonChip* chip = nullptr;
    bool changed = false;
    const auto [from, to] = shown.equal_range(d.id());
    if (const auto same = std::find_if(from, to, [](const auto& kept) { return kept.second != nullptr; }); same != to) {
      // Taking a chip leaves null in its entry, so a dictionary listed twice gets two different
      // chips. If only one was kept, the second listing finds just null and makes a new chip.
      chip = std::exchange(same->second, nullptr);
    } else {
      chip = new RibbonChip(this, d.id(), row_);
      changed = true;
    }
    // The picture follows the dictionary's title, location and source.
    changed = changed || !chip->dictionary || chip->dictionary->source() != d.source() ||
              chip->dictionary->sourceURL() != d.sourceURL();
    // Stored after the comparison above, which needs the previous dictionary to tell whether the
    // picture may differ.
    chip->dictionary = d;
    const std::string title = d.title();
    RibbonChip::Described described{title,
                                    d.enabled && !muted.contains(d.id()),
                                    isIndexing_ && isIndexing_(d.id()),
                                    fraction_ ? fraction_(d.id()) : std::nullopt,
                                    d.indexingEnabled,
                                    false,
                                    d.fullTextEnabled,
                                    locale};
    // Only the tooltip asks whether the dictionary is backed by an index of its own.
    described.indexBacked = !described.indexing && !d.indexingEnabled && d.isIndexBacked();
    const bool isCurrent = current && *current == d.id();
    // Kept out of Described because it affects only the painting: moving to another article
    // repaints two chips at most per pair of listings, but rebuilds no tooltip.
    if (chip->current != isCurrent) {
      chip->current = isCurrent;
      changed = true;
    }
    if (chip->described != described) {
      chip->title = QString::fromStdString(title);
      chip->active = described.active;
      chip->indexing = described.indexing;
      chip->fraction = described.fraction;
      chip->indexedBadge = d.indexingEnabled;
      chip->fullTextBadge = d.fullTextEnabled;
      // A chip that is being indexed and has full-text search counts 2, which adds 32 to its
      // natural width.
      chip->badges = ((chip->indexing || d.indexingEnabled) ? 1 : 0) + (d.fullTextEnabled ? 1 : 0);
      // The tooltip, line by line.
      QStringList lines;
      lines << text(chip->active ? "Mute “%@” for this search session" : "Unmute “%@” for this search session", locale,
                    {visibleForeignText(title)});
      std::string percent;
      // Converting NaN or infinity to int is undefined, so such a fraction gives no percentage.
      // Others are clamped and cut down: 0.427 shows 42%, 1.3 shows 100%.
      if (chip->fraction && std::isfinite(*chip->fraction)) {
        percent = std::to_string(static_cast<int>(std::clamp(*chip->fraction, 0.0, 1.0) * 100)) + "%";
      }
      if (chip->indexing) {
        lines << text("Indexing… ", locale) + QString::fromStdString(percent);
      } else if (d.indexingEnabled || described.indexBacked) {
        lines << text("⚡ Indexed for faster loads", locale);
      }
      if (d.fullTextEnabled) lines << text("🔎 Full-text search enabled (article bodies)", locale);
      lines << text("Drag to reorder", locale);
      chip->help = lines;
      // Has to run before the next line overwrites the old description, whose title it compares.
      if (!chip->described || chip->described->title != title) chip->setAccessibleName(QString::fromStdString(text::visibleControls(title)));
      chip->described = std::move(described);
      changed = true;
    }
    if (changed) chip->update();
    chips.push_back(chip);
  }
  // Chips reused above left null here, which delete ignores; the rest belong to dictionaries no
  // longer listed. Until chips_ is replaced on the next line it still holds the deleted pointers,
  // so nothing may walk it in between.
  for (const auto& [id, stale] : shown) delete stale;
  chips_ = std::move(chips);
  layoutChips();
  // sizeHint adds up the natural widths, which may have changed, so the parent layout has to ask
  // again.
  updateGeometry();
}

// Each pair is a chip's natural and minimum width, and the result keeps their order. Natural
// widths 50, 100 and 200 in 240: the first share is 80, so 50 stays whole; the remaining 190 gives
// a share of 95, which 100 exceeds. The result is 50, 95, 95.
std::vector<double> DictionaryRibbon::fit(const std::vector<std::pair<double, double>>& metrics, double available) {
  double natural = 0;
  for (const auto& [n, m] : metrics) natural += n;
  std::vector<double> out;
  if (natural <= available) {
    for (const auto& [n, m] : metrics) out.push_back(n);
    return out;
  }
  // An equal share for every chip: the chips that need less keep their whole width and leave
  // the rest to the others, so a short title is never cut for a long one's sake.
  std::vector<double> naturals;
  for (const auto& [n, m] : metrics) naturals.push_back(n);
  // Smallest first, so what short titles leave over is known before the longer ones are judged;
  // the share can only grow from step to step.
  std::sort(naturals.begin(), naturals.end());
  double remaining = available;
  double share = available / static_cast<double>(naturals.size());
  for (std::size_t i = 0; i < naturals.size(); ++i) {
    share = remaining / static_cast<double>(naturals.size() - i);
    if (naturals[i] > share) break;
    remaining -= naturals[i];
  }
  for (const auto& [n, m] : metrics) out.push_back(std::max(m, std::min(n, share)));
  return out;
}

// Relies on chips_ holding live chips in display order. Runs after each refresh, resize and change
// of direction, and touches only chips whose geometry, mode or tooltip differ.
void DictionaryRibbon::layoutChips() {
  const int count = static_cast<int>(chips_.size());
  const double gaps = kChipSpacing * std::max(count - 1, 0);
  std::vector<std::pair<double, double>> metrics;
  double mins = 0;
  for (RibbonChip* chip : chips_) {
    metrics.emplace_back(chip->naturalWidth(), RibbonChip::minWidth());
    mins += RibbonChip::minWidth();
  }
  const double available = width();
  // Three chips need 2 * 6 + 3 * 30 = 102, so a ribbon narrower than that scrolls. At 102 or more,
  // fit has at least the minimum for each chip.
  scrolling_ = count > 0 && gaps + mins > available;
  std::vector<double> widths;
  if (scrolling_) {
    widths.assign(chips_.size(), RibbonChip::minWidth());
  } else {
    widths = fit(metrics, available - gaps);
  }
  double total = gaps;
  for (double w : widths) total += std::floor(w);
  // The extra 46 lets the last chip scroll clear of the arrows, which cover 38 at the trailing
  // end.
  const int rowWidth = scrolling_ ? static_cast<int>(total) + 46 : width();
  row_->resize(rowWidth, kRowHeight);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  double x = 0;
  for (std::size_t i = 0; i < chips_.size(); ++i) {
    const int w = static_cast<int>(std::floor(widths[i]));
    // Right to left, x is measured from the row's right edge, so the first chip stands rightmost.
    const int left = rtl ? rowWidth - static_cast<int>(x) - w : static_cast<int>(x);
    RibbonChip* chip = chips_[i];
    if (chip->iconOnly != scrolling_) {
      chip->iconOnly = scrolling_;
      chip->update();
    }
    // A chip that cannot show its whole title names it on the first line of its tooltip.
    const bool cut = w < static_cast<int>(chip->naturalWidth());
    if (chip->tipCut != cut || chip->tipHelp != chip->help) {
      chip->setToolTip(foreignToolTip(((cut ? QStringList{visibleForeignText(chip->title)} : QStringList()) + chip->help)
                                          .join(QLatin1Char('\n'))));
      chip->tipCut = cut;
      chip->tipHelp = chip->help;
    }
    const QRect box(left, 0, w, kRowHeight);
    if (chip->geometry() != box) chip->setGeometry(box);
    if (chip->isHidden()) chip->show();
    x += w + kChipSpacing;
  }
  scroll_->setGeometry(rect());
  arrows_->setVisible(scrolling_);
  if (scrolling_) {
    left_->setFixedSize(16, kRowHeight - 2);
    right_->setFixedSize(16, kRowHeight - 2);
    arrows_->resize(38, kRowHeight - 2);
    left_->move(3, 0);
    right_->move(19, 0);
    arrows_->move(rtl ? 0 : width() - arrows_->width(), 1);
    arrows_->setAutoFillBackground(true);
    arrows_->raise();
  }
}

void DictionaryRibbon::step(int by) {
  if (chips_.empty()) return;
  // Clamped against the present number of chips, because refresh does not adjust the index: at
  // index 9 with only 3 chips left, a step back lands on 2.
  scrollIndex_ = std::min(static_cast<int>(chips_.size()) - 1, std::max(0, scrollIndex_ + by));
  RibbonChip* chip = chips_[static_cast<std::size_t>(scrollIndex_)];
  QScrollBar* bar = scroll_->horizontalScrollBar();
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // Brings the chip to the leading edge of the view. Right to left, a chip whose last pixel is 147
  // in a view 100 wide gives 48, so pixels 48 to 147 show. The bar limits values beyond its range.
  bar->setValue(rtl ? chip->geometry().right() - scroll_->viewport()->width() + 1 : chip->geometry().left());
}

// A payload that is no identifier, or a chip dropped on itself, returns false without asking the
// view model. Exactly the middle counts as "before": on a width of 100, 50 is before and 51 after.
bool DictionaryRibbon::drop(const QString& payload, const dict::Uuid& target, double x, double width) {
  dropTarget_.reset();
  const auto dragged = dict::Uuid::parse(payload.trimmed().toStdString());
  if (!dragged || *dragged == target) return false;
  try {
    vm_->reorderRibbon(*dragged, target, x > width / 2);
  } catch (const std::exception&) {
    // The registry refused the order (a full disk): the library and the chips keep the old one.
    return false;
  }
  return true;
}

QSize DictionaryRibbon::sizeHint() const {
  int w = 0;
  // Adds a gap after the last chip too, so three chips of 100 ask for 318 where the layout needs
  // 312.
  for (RibbonChip* chip : chips_) w += static_cast<int>(chip->naturalWidth()) + kChipSpacing;
  return {std::max(w, 60), kRowHeight};
}

QSize DictionaryRibbon::minimumSizeHint() const { return {60, kRowHeight}; }

void DictionaryRibbon::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutChips();
}

void DictionaryRibbon::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LayoutDirectionChange) layoutChips();
}

}  // namespace tarnwick::ui::chrome
