/*
 * Runs the setup window: a welcome page and a page of step cards, stacked without a layout, with
 * the book artwork drawn above both. Buttons change nothing on screen themselves; they call the
 * controller, whose signals queue onStepChanged(), and that has rebuild() throw both pages away
 * and make them again from the controller's state. During a rebuild shownStep_ and wasWelcome_
 * still describe what was shown before, and comparing them with the new step decides which cards
 * fold, turn and scroll. They may therefore be updated only after rebuild() has run. Code that
 * runs later, from timers and animations, has to expect that the widgets it was started for are
 * gone.
 */
#include "ui/setup/setup_window.h"

#include "ui/article/article_background.h"
#include "ui/qt_text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cstdint>

#include "setup/wordnet_download.h"
#include "shell/host_branding.h"
#include "shell/host_l10n.h"
#include "ui/engine_signal.h"
#include "ui/foreign_text.h"
#include "ui/library/pane_texts.h"
#include "ui/setup/brand_backdrop.h"
#include "ui/setup/scatter.h"
#include "ui/setup/setup_motion.h"
#include "ui/setup/step_fold.h"
#include "ui/reduce_motion.h"

namespace tarnwick::ui::setup {

using tarnwick::setup::DownloadState;
using tarnwick::setup::SetupStep;

namespace {

constexpr std::string_view kModule = "setup";

// The keys are the English sentences themselves, so rewording a sentence in this file also changes
// the key it is looked up by. The overload below hands over arguments for the %@ placeholders.
QString text(std::string_view key) { return qs(shell::HostL10n::renderModule(kModule, key)); }
QString text(std::string_view key, std::initializer_list<std::string> arguments) {
  return qs(shell::HostL10n::renderModule(kModule, key, arguments));
}
std::string appName() { return shell::HostBranding::displayName(); }

// The sentence under a failed download: what failed and what the user can do.
std::string_view downloadFailureText(tarnwick::setup::DownloadFailure failure) {
  using tarnwick::setup::DownloadFailure;
  // The result is a key and not yet translated; stepBody() passes it through text(). There is no
  // default branch: a connection failure leaves the switch and takes the general sentence at the
  // end, as would a value without a case.
  switch (failure) {
    case DownloadFailure::serverAnswer:
      return "The server did not send the expected file. Try again later. Nothing was added to your library.";
    case DownloadFailure::wrongSize:
      return "The downloaded file did not have the expected size and was not kept. Try again later. Nothing was added "
             "to your library.";
    case DownloadFailure::wrongDigest:
      return "The downloaded file did not match its published checksum and was not kept. Try again later. Nothing was "
             "added to your library.";
    case DownloadFailure::diskFull:
      return "There is not enough disk space to store the download. Free some space and try again. Nothing was added "
             "to your library.";
    case DownloadFailure::storage:
      return "The download could not be saved in the data folder. Nothing was added to your library.";
    case DownloadFailure::connection: break;
  }
  return "The download could not be completed or verified. Check your connection and try again. Nothing was added to "
         "your library.";
}

// The window's text colour made translucent, so it follows light and dark palettes alike. The
// smaller values, 0.15 and 0.2, are used for the marker's fill and for hairlines.
QColor secondary(const QPalette& palette, double alpha = 0.62) {
  QColor color = palette.color(QPalette::WindowText);
  color.setAlphaF(alpha);
  return color;
}

// Works on a copy, so the family and other traits of the base stay. The weight is set either way:
// leaving out `bold` also takes the bold off a bold base.
QFont sized(const QFont& base, double points, bool bold = false) {
  QFont font = base;
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

// Labels start at the leading edge of the window's direction, whatever the direction of their
// text (an English title in a Hebrew window stays on the right).
QLabel* leading(QLabel* label) {
  // The direction is read once, as inherited from the parent, so a label needs its parent before
  // it comes here. A later change of direction reaches the labels because the window sets its
  // direction first and then rebuilds them.
  const bool rtl = label->layoutDirection() == Qt::RightToLeft;
  // AlignAbsolute keeps Qt from mirroring left and right by itself, which would undo the side
  // chosen here.
  label->setAlignment(Qt::AlignAbsolute | Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft));
  return label;
}

// A `points` of 0 keeps the inherited font size. The secondary style goes into the label's own
// palette, so the parent's colours stay as they are.
QLabel* wrapped(const QString& content, QWidget* parent, bool secondaryStyle = false, double points = 0) {
  auto* label = leading(new QLabel(content, parent));
  label->setWordWrap(true);
  // Without this QLabel guesses the format, and content that looks like markup would be rendered
  // as rich text.
  label->setTextFormat(Qt::PlainText);
  if (points > 0) label->setFont(sized(label->font(), points));
  if (secondaryStyle) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondary(palette));
    label->setPalette(palette);
  }
  return label;
}

// A tinted button reads as a link, with flat accent text and a hand cursor (Edit, Finish later);
// the others keep the look of the platform's style.
QPushButton* plainButton(const QString& title, QWidget* parent, bool tinted = false) {
  auto* button = new QPushButton(title, parent);
  if (tinted) {
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::Highlight));
    button->setPalette(palette);
  }
  return button;
}

// The step's main button, drawn in the accent; a default one also answers Return.
class ProminentButton final : public QPushButton {
 public:
  // The colours are written into the style sheet once, at construction. Each %1 is replaced by the
  // accent, so fill and edge match. darker(120) divides the brightness by 1.2: an accent of
  // brightness 240 is drawn at 200 while pressed.
  ProminentButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {
    const QColor accent = palette().color(QPalette::Highlight);
    // The edge is always there (in the fill's colour), so the label keeps its place; no focus
    // frame is drawn over the label.
    setStyleSheet(QString("QPushButton { background: %1; color: %2; border: 2px solid %1; border-radius: 6px;"
                          " padding: 3px 14px; outline: none; }"
                          "QPushButton:pressed { background: %3; border-color: %3; }")
                      .arg(accent.name(), palette().color(QPalette::HighlightedText).name(), accent.darker(120).name()));
  }

 protected:
  // The style sheet's button is painted first, so that the focus edge lies on top of it.
  void paintEvent(QPaintEvent* event) override {
    QPushButton::paintEvent(event);
    if (!hasFocus()) return;
    // The focus turns the edge into the text's colour of the theme shown now, which stands out
    // from the card around the button and from its fill (3:1 or more against both, light and
    // dark); the button's own palette is its style sheet's.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QApplication::palette().color(QPalette::WindowText), 2));
    painter.setBrush(Qt::NoBrush);
    // The 2 wide pen is centred on its path, so the path is inset by 1: on a button 100 wide the
    // stroke covers 0 to 2 and 98 to 100, exactly the place of the style sheet's border.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
  }
};

// The window is a plain QWidget and not a QDialog, so the default flag does nothing by itself;
// SetupWindow::keyPressEvent() looks for it. Passing false keeps a button out of that search.
QPushButton* prominentButton(const QString& title, QWidget* parent, bool takesReturn = true) {
  auto* button = new ProminentButton(title, parent);
  button->setDefault(takesReturn);
  return button;
}

QString stepTitle(SetupStep step) {
  switch (step) {
    case SetupStep::welcome: return text("Welcome");
    case SetupStep::language: return text("UI language");
    case SetupStep::local: return text("Your dictionaries");
    case SetupStep::wordNet: return text("Get a free dictionary");
    case SetupStep::ready: return text("Ready to start");
  }
  return {};
}

// The room a book slot reserves: an invisible box of a fixed size.
QWidget* bookSlot(int width, int height, QWidget* parent) {
  // The slot paints nothing. The layout decides its position, and placeArtwork() reads its
  // rectangle and puts the artwork over it.
  auto* slot = new QWidget(parent);
  slot->setFixedSize(width, height);
  slot->setAttribute(Qt::WA_TransparentForMouseEvents);
  return slot;
}

// The round marker of a card: a number, or a check mark once done. `current` runs from 0 (not
// the current card) to 1 (the current card) while a card becomes current or stops being it.
class Marker : public QWidget {
 public:
  // Number and check mark are fixed for the marker's lifetime; a step that gets completed receives
  // a new marker through the rebuild that follows the controller's signal.
  Marker(int number, bool done, QWidget* parent) : QWidget(parent), number_(number), done_(done) { setFixedSize(28, 28); }
  void setCurrent(double current) {
    current_ = current;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor resting = done_ ? QColor(52, 199, 89) : secondary(palette(), 0.15);
    p.setPen(Qt::NoPen);
    // The fill runs from its resting colour to the accent with current_. A completed step is green
    // at rest and takes the accent while it is current, keeping its white check mark in both.
    p.setBrush(blendColor(resting, palette().color(QPalette::Highlight), current_));
    p.drawEllipse(rect());
    const QColor ink = done_ ? QColor(Qt::white) : blendColor(secondary(palette()), Qt::white, current_);
    if (done_) {
      QPainterPath tick;
      // The points are absolute pixels in the 28 by 28 box set in the constructor; another marker
      // size needs other points.
      tick.moveTo(8.5, 14.5);
      tick.lineTo(12.5, 18.5);
      tick.lineTo(19.5, 10);
      p.setPen(QPen(ink, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::NoBrush);
      p.drawPath(tick);
      return;
    }
    p.setPen(ink);
    p.setFont(sized(font(), 11, true));
    p.drawText(rect(), Qt::AlignCenter, QString::number(number_));
  }

 private:
  int number_;
  bool done_;
  double current_ = 0;
};

// The rounded box of a card; its accent border shows as much as the card is current.
class CardBox : public QFrame {
 public:
  explicit CardBox(QWidget* parent) : QFrame(parent) {}
  void setCurrent(double current) {
    current_ = current;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset is half of the widest pen used below (1.5 / 2 = 0.75), so the accent border is not
    // cut off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    // In a light palette the fill is white at 204 of 255, which is 80 percent, so a fifth of the
    // backdrop shows through. In a dark one it is the palette's base colour.
    QColor fill = isDarkPalette(palette()) ? palette().color(QPalette::Base) : QColor(255, 255, 255, 204);
    p.setPen(QPen(secondary(palette(), 0.2), 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, 14, 14);
    if (current_ > 0) {
      QColor accent = palette().color(QPalette::Highlight);
      // The alpha has to stay within 0 to 1. The turn in card() keeps to that because OutCubic
      // does not overshoot; a curve such as OutBack would leave the range.
      accent.setAlphaF(current_);
      p.setPen(QPen(accent, 1.5));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(box, 14, 14);
    }
  }

 private:
  double current_ = 0;
};

}  // namespace

// The book artwork, drawn once above both pages at the slot of the page shown.
class BookArtwork : public QWidget {
 public:
  BookArtwork(QPixmap artwork, QWidget* parent) : QWidget(parent), artwork_(std::move(artwork)) {
    // The artwork is raised above both pages, so without this it would take the clicks meant for
    // the controls beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (artwork_.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // From device pixels to logical size: 460 by 352 pixels at a ratio of 2 count as 230 by 176.
    QSizeF size = artwork_.size() / artwork_.devicePixelRatio();
    // Fits the picture into the widget without distortion, and the next line centres it. A 200 by
    // 100 picture in the 82 by 70 header slot becomes 82 by 41, with 14.5 left free above and
    // below.
    size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    // The source rectangle is in the pixmap's own pixels, so it is not divided by the ratio as the
    // target was.
    p.drawPixmap(target, artwork_, QRectF(artwork_.rect()));
  }

 private:
  QPixmap artwork_;
};

// artwork_ is made from seams_.artwork, so seams_ has to be declared before artwork_ in the class:
// members are initialised in the order of declaration, not in the order of this list. The
// direction is set before the first rebuild() because the labels read it while they are made.
SetupWindow::SetupWindow(tarnwick::setup::HostSetupController& controller, shell::HostLanguageController& language,
                         Seams seams, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      language_(language),
      seams_(std::move(seams)),
      artwork_(new BookArtwork(seams_.artwork, this)) {
  setObjectName("host-setup");
  setMinimumSize(720, 560);
  resize(760, 600);
  setAttribute(Qt::WA_StyledBackground, false);
  // Gathers signals that arrive in one turn of the event loop into a single onStepChanged(). If
  // step and completed change together, the second call finds the flag set and returns. Waiting
  // for the loop also matters because the rebuild deletes the very button whose click may have
  // caused the change.
  auto queue = [this] {
    if (std::exchange(rebuildQueued_, true)) return;
    QTimer::singleShot(0, this, [this] {
      // Cleared before the work, so that a change arriving during onStepChanged() queues another
      // run and is not lost.
      rebuildQueued_ = false;
      onStepChanged();
    });
  };
  EngineSignal::of(controller_.step, this)->bind(this, queue);
  EngineSignal::of(controller_.downloadState, this)->bind(this, queue);
  EngineSignal::of(controller_.completed, this)->bind(this, queue);
  EngineSignal::of(controller_.skipped, this)->bind(this, queue);
  EngineSignal::of(controller_.dictionaryTitles, this)->bind(this, queue);
  // A new language does not go through the queue: the pages are rebuilt straight from this
  // handler, after the direction has been set for the new labels. The step is the same, so no step
  // animation is wanted and onStepChanged() is left out.
  EngineSignal::of(language_.selectionUpdates(), this)->bind(this, [this] {
    setLayoutDirection(language_.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    rebuild();
  });
  setLayoutDirection(language_.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  rebuild();
}

SetupWindow::~SetupWindow() = default;

void SetupWindow::setReduceMotion(bool reduce) { reduceMotion_ = reduce; }

// A value given to setReduceMotion() wins. Until there is one, the general setting is asked at
// every call, so a change of it applies from the next motion on.
bool SetupWindow::reduceMotion() const { return reduceMotion_.value_or(ui::reduceMotion()); }

// Also true while the welcome page is still breaking apart or fading above the book page, since it
// stays visible until that ends.
bool SetupWindow::showsWelcome() const { return welcome_ && welcome_->isVisible(); }

void SetupWindow::setScatterProgress(double progress) {
  if (welcome_) welcome_->setProgress(progress);
}

void SetupWindow::showEvent(QShowEvent* event) {
  // An unset step is treated as the welcome page throughout this class; here it becomes a real
  // value before the window appears. A step that is already set is kept, so the window opens where
  // the controller stands.
  if (!controller_.step.get()) controller_.step.set(SetupStep::welcome);
  QWidget::showEvent(event);
  // Waits one turn of the event loop, so that the slot is read after the shown window has been
  // laid out.
  QTimer::singleShot(0, this, [this] { placeArtwork(false); });
}

// The skip, finish and start buttons call finish() and then close(), which comes through here, so
// finish() runs twice on those ways and has to bear it. Closing by the window frame reaches it
// only here.
void SetupWindow::closeEvent(QCloseEvent* event) {
  controller_.finish();
  QWidget::closeEvent(event);
}

void SetupWindow::keyPressEvent(QKeyEvent* event) {
  // Return and Enter press the shown step's default button, as in a dialog (a focused button
  // takes them itself; a text field passes them on).
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // The keypad's Enter carries KeypadModifier, which is masked out. With Shift, Ctrl or another
  // modifier held the key is passed on.
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    for (QPushButton* button : findChildren<QPushButton*>()) {
      // Both pages exist at all times and may each hold a default button, so the visibility test
      // is what keeps the hidden page's button from being pressed.
      if (button->isDefault() && button->isVisible() && button->isEnabled()) {
        button->click();
        // Returns at once: one key press clicks one button, and the click may have changed the
        // widgets the rest of the list points to.
        return;
      }
    }
  }
  QWidget::keyPressEvent(event);
}

bool SetupWindow::focusNextPrevChild(bool next) {
  const bool moved = QWidget::focusNextPrevChild(next);
  QWidget* focus = QApplication::focusWidget();
  // Only widgets inside the scrolled cards are brought into view; the footer's buttons lie outside
  // the scroll area. If this moves the scroll bar, the pin that scrollTo() left on the current
  // card lets go, so the column does not jump back.
  if (moved && scroll_ && focus && scroll_->widget() && scroll_->widget()->isAncestorOf(focus)) {
    scroll_->ensureWidgetVisible(focus);
  }
  return moved;
}

void SetupWindow::changeEvent(QEvent* event) {
  // The backdrop is painted from the palette, so a new palette needs a repaint of the whole
  // window.
  if (event->type() == QEvent::PaletteChange) update();
  QWidget::changeEvent(event);
}

void SetupWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintBrandBackdrop(p, rect(), palette());
}

void SetupWindow::resizeEvent(QResizeEvent*) {
  // The pages are not in a layout of the window, so their size is set by hand here and in
  // rebuild(). The checks cover a resize before the pages exist.
  if (welcome_) welcome_->setGeometry(rect());
  if (book_) book_->setGeometry(rect());
  placeArtwork(false);
}

// Runs after any queued controller signal, so often the step is the same and just the download
// state or a title has changed; then the pages are remade without motion. The order matters:
// rebuild() first, because arrive() and placeArtwork() work on the new page, and the two
// remembered values last, because rebuild() and card() compare against them.
void SetupWindow::onStepChanged() {
  const auto step = controller_.step.get();
  const bool welcome = !step || *step == SetupStep::welcome;
  const bool leavingWelcome = wasWelcome_ && !welcome;
  // The record of running motions starts afresh with a new step; a rebuild within the same step
  // leaves it alone.
  if (step != shownStep_) motion_ = {};
  rebuild();
  if (leavingWelcome) {
    arrive();
    // With motion the book glides from its place on the welcome page to the header slot. Under
    // reduce motion it is put there at once.
    placeArtwork(!reduceMotion());
    if (!reduceMotion() && welcome_) {
      // The welcome page stays above, breaking apart, until the scatter ends.
      welcome_->show();
      // rebuild() has hidden the new welcome page and shown the book page. The welcome page is
      // brought back on top for the scatter, and the artwork is raised again so that it stays
      // above both.
      welcome_->raise();
      artwork_->raise();
      auto* animation = new QVariantAnimation(this);
      animation->setStartValue(0.0);
      animation->setEndValue(1.0);
      // Outlasts the 1050 ms of the glide and of the arrival by 200 ms, so the book page is in
      // place before the welcome page is hidden.
      animation->setDuration(1250);
      // The page is the receiver, so a rebuild that deletes it in the middle of the scatter also
      // ends this connection.
      connect(animation, &QVariantAnimation::valueChanged, welcome_, [this](const QVariant& v) {
        if (welcome_) welcome_->setProgress(v.toDouble());
      });
      connect(animation, &QVariantAnimation::finished, this, [this] {
        if (welcome_) welcome_->hide();
      });
      scatter_ = animation;
      animation->start(QAbstractAnimation::DeleteWhenStopped);
      motion_.page = Motion::Page::scatter;
    } else if (welcome_) {
      motion_.page = Motion::Page::fade;
      // Reduce motion: the greeting fades out over the book page instead of breaking apart.
      welcome_->show();
      welcome_->raise();
      artwork_->raise();
      fade(welcome_, 1, 0, kReducedFadeMs, QEasingCurve::Linear, [page = welcome_] {
        if (page) page->hide();
      });
    }
  }
  if (!welcome && step != shownStep_ && !leavingWelcome && scroll_) placeArtwork(false);
  // From here on the new step counts as the one shown; set any earlier, card() would see no
  // difference and nothing would fold or turn.
  wasWelcome_ = welcome;
  shownStep_ = step;
}

// Replaces both pages, so pointers into the old ones are invalid afterwards. What has to outlive
// them is taken out first: the scroll position, a picture of the leaving body, the library pane
// and whether the focus was on a page. The rest is read again from the controller. Called with an
// unchanged step, as for a new language, it sets everything in its final state without animation.
void SetupWindow::rebuild() {
  const auto step = controller_.step.get();
  const bool welcome = !step || *step == SetupStep::welcome;
  // Read before the old column is deleted and given to the new one below, so a rebuild within a
  // step starts from where the user had scrolled.
  const int scroll = scroll_ ? scroll_->verticalScrollBar()->value() : 0;
  // The page of the card that stops being current folds up in the new column: a picture of it.
  outgoing_ = QPixmap();
  // Taken while the old body still exists and is on screen. In the other cases the picture stays
  // null, and card() then leaves out the folding up.
  if (!reduceMotion() && step != shownStep_ && currentBody_ && currentBody_->isVisible()) outgoing_ = currentBody_->grab();
  // The library pane outlives the page it stands in (see libraryPane_); the rest is made anew.
  if (libraryPane_) libraryPane_->setParent(this);
  // The keyboard's place goes with the page: it comes back on the step's own last button (a
  // window without a focus would send Shift+Tab to its last stop, "Finish later", which closes).
  QWidget* focus = QApplication::focusWidget();
  // Worked out before the deletes, because `focus` may point into a page and must not be used
  // after them.
  const bool focusOnPage = focus && ((welcome_ && welcome_->isAncestorOf(focus)) || (book_ && book_->isAncestorOf(focus)));
  delete welcome_;
  delete book_;
  buildWelcome();
  buildBook();
  if (focusOnPage) {
    QWidget* card = welcome || !step ? nullptr
                                     : book_->findChild<QWidget*>(QString("host.setup.card.%1").arg(int(*step)));
    QWidget* onto = welcome ? static_cast<QWidget*>(welcome_->findChild<QPushButton*>("host.setup.start")) : nullptr;
    if (card) {
      // Each match overwrites the one before, so the last usable button in the card wins. In the
      // local step Skip this step is made before Continue, and Continue gets the focus.
      for (QPushButton* b : card->findChildren<QPushButton*>()) {
        if (b->isEnabled() && b->focusPolicy() != Qt::NoFocus) onto = b;
      }
    }
    if (onto) onto->setFocus(Qt::OtherFocusReason);
  }
  welcome_->setGeometry(rect());
  book_->setGeometry(rect());
  welcome_->setVisible(welcome);
  book_->setVisible(!welcome);
  // The stacking order from below: book page, welcome page, artwork. New children come on top of
  // their siblings, so the order has to be made again after each rebuild.
  welcome_->raise();
  artwork_->raise();
  settled_ = false;
  if (scroll_) scroll_->verticalScrollBar()->setValue(scroll);
  outgoing_ = QPixmap();
  // The current card at the top of the column, once the new column is laid out; a new step's
  // card is scrolled to as the cards change.
  const bool animate = !reduceMotion() && step != shownStep_;
  if (animate) motion_.scrolls = true;
  // Numbers the builds, so that a late callback can be told from a current one: if build 3's
  // scroll ends when build 4 is already there, settle(3) does nothing.
  const int build = ++builds_;
  QTimer::singleShot(0, this, [this, step, animate, build] {
    QWidget* card = scroll_ && step && *step != SetupStep::welcome
                        ? scroll_->widget()->findChild<QWidget*>(QString("host.setup.card.%1").arg(int(*step)))
                        : nullptr;
    // The welcome page has no card to scroll to, so the column counts as settled right away.
    if (!card) {
      settled_ = true;
      return;
    }
    // The card rests 4 pixels below the column's top. With 0 milliseconds scrollTo() pins the card
    // and calls settle() before it returns.
    scrollTo(scroll_, card, 4, animate ? kCardMotionMs : 0, [this, build] { settle(build); });
  });
  // The new header and column start with the offsets the arrival has reached. Without this, a
  // rebuild in the middle of the arrival would show them at their final place for a moment.
  setArrival(arrivalValue_);
  QTimer::singleShot(0, this, [this] { placeArtwork(false); });
}

// Waits for the moving folds one after another: it connects to the first one found, returns, and
// looks again when that one is still. With two folds moving it runs up to three times before
// settled_ becomes true. A call for an older build ends at the first line.
void SetupWindow::settle(int build) {
  if (build != builds_ || !scroll_) return;
  // The scroll has ended; pages may still be folding (a page folding away gives back its room
  // when it ends, and the card kept at the top follows): the column settles after the last.
  for (StepFold* fold : scroll_->widget()->findChildren<StepFold*>()) {
    if (!fold->moving()) continue;
    // Queued, so that the next look comes after the fold has finished handling its own end. Single
    // shot, so that a fold that moves again later does not call back once more.
    connect(fold, &StepFold::stilled, this, [this, build] { settle(build); },
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    return;
  }
  settled_ = true;
}

// Builds the welcome page from ScatterText and ScatterButton, because ScatterPage can break apart
// only texts of that kind; an ordinary QLabel would stay whole during the scatter. The stretches
// above and below keep the content centred.
void SetupWindow::buildWelcome() {
  welcome_ = new ScatterPage(this);
  auto* outer = new QVBoxLayout(welcome_);
  outer->setContentsMargins(24, 24, 24, 24);
  outer->setSpacing(0);
  outer->addStretch(1);
  auto* center = new QVBoxLayout;
  center->setSpacing(16);
  welcomeSlot_ = bookSlot(230, 176, welcome_);
  center->addWidget(welcomeSlot_, 0, Qt::AlignHCenter);

  auto* names = new QVBoxLayout;
  names->setSpacing(6);
  auto* title = new ScatterText(text("Welcome to %@", {appName()}), sized(font(), 27, true), QPalette::WindowText, welcome_);
  names->addWidget(title, 0, Qt::AlignHCenter);
  // An empty version or build is shown as a dash, so the sentence keeps its form.
  auto* version = new ScatterText(text("Version %@ (%@)", {seams_.version.isEmpty() ? "\u2014" : seams_.version.toStdString(),
                                                           seams_.build.isEmpty() ? "\u2014" : seams_.build.toStdString()}),
                                  sized(font(), 9), QPalette::PlaceholderText, welcome_);
  names->addWidget(version, 0, Qt::AlignHCenter);
  center->addLayout(names);

  auto* sentences = new QVBoxLayout;
  sentences->setSpacing(10);
  sentences->addWidget(new ScatterText(text("A dictionary manager and reader for your computer."), sized(font(), 11.5),
                                       QPalette::WindowText, welcome_),
                       0, Qt::AlignHCenter);
  auto* more = new ScatterText(text("Setup will help you add dictionaries from your computer and optionally download Open "
                                    "English WordNet. You can skip either step."),
                               sized(font(), 10), QPalette::PlaceholderText, welcome_);
  more->setMaximumTextWidth(500);
  more->setMaximumWidth(500);
  sentences->addWidget(more, 0, Qt::AlignHCenter);
  center->addLayout(sentences);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(22);
  buttons->setContentsMargins(0, 8, 0, 0);
  buttons->addStretch(1);
  auto* start = new ScatterButton(text("Start setup"), welcome_);
  start->setObjectName("host.setup.start");
  start->setDefault(true);  // Return
  start->setAccessibleName(text("Start setup"));
  // Nothing is hidden here. The controller changes the step, and the page breaks apart when its
  // signal comes back through onStepChanged().
  connect(start, &QPushButton::clicked, this, [this] { startSetup(); });
  buttons->addWidget(start);
  // The last argument leaves out the blue plate, which makes this a plain text button.
  auto* skip = new ScatterButton(text("Skip setup"), welcome_, false);
  skip->setObjectName("host.setup.skip");
  connect(skip, &QPushButton::clicked, this, [this] {
    controller_.finish();
    close();
  });
  buttons->addWidget(skip);
  buttons->addStretch(1);
  center->addLayout(buttons);
  outer->addLayout(center);
  outer->addStretch(1);
  outer->addSpacing(20);
  outer->addWidget(new ScatterText(text("You can reopen setup from Help."), sized(font(), 8), QPalette::PlaceholderText, welcome_),
                   0, Qt::AlignHCenter);
  // The placeholder role stands for the secondary label colour.
  QPalette palette = welcome_->palette();
  // Set on the page and not on each text: Qt hands the palette down to the children, and those
  // made with the PlaceholderText role pick up the new colour.
  palette.setColor(QPalette::PlaceholderText, secondary(palette));
  welcome_->setPalette(palette);
}

// Builds the page of cards from a header, the scrolling column and a footer bar. headerText_ and
// column_ are widgets of their own, and not mere layouts, so that setArrival() can move them
// separately; the artwork's slot stands outside both and is not pushed along.
void SetupWindow::buildBook() {
  book_ = new QWidget(this);
  auto* page = new QVBoxLayout(book_);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(24, 24, 24, 24);
  header->setSpacing(18);
  headerSlot_ = bookSlot(82, 70, book_);
  header->addWidget(headerSlot_);
  headerText_ = new QWidget(book_);
  auto* names = new QVBoxLayout(headerText_);
  names->setContentsMargins(0, 0, 0, 0);
  names->setSpacing(5);
  auto* title = leading(new QLabel(text("Set up %@", {appName()}), headerText_));
  title->setFont(sized(font(), 20, true));
  names->addWidget(title);
  names->addWidget(wrapped(text("Version %@ (%@)", {seams_.version.isEmpty() ? "\u2014" : seams_.version.toStdString(),
                                                    seams_.build.isEmpty() ? "\u2014" : seams_.build.toStdString()}),
                           headerText_, true));
  header->addWidget(headerText_, 1);
  page->addLayout(header);

  // Holds the scroll area, the divider and the footer bar together, so that all three rise as one
  // during the arrival.
  column_ = new QWidget(book_);
  auto* columnLayout = new QVBoxLayout(column_);
  columnLayout->setContentsMargins(0, 0, 0, 0);
  columnLayout->setSpacing(0);
  scroll_ = new QScrollArea(column_);
  // Not a Tab stop of its own (it could show no focus): Tab reaches every control of the cards and
  // brings it into view.
  scroll_->setFocusPolicy(Qt::NoFocus);
  // The cards take the viewport's width, so their texts wrap to it; the horizontal bar can then
  // stay off.
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The paper shows through the column.
  scroll_->setAutoFillBackground(false);
  scroll_->viewport()->setAutoFillBackground(false);
  auto* cards = new QWidget;
  cards->setAutoFillBackground(false);
  // The rule finds the cards by their object name, so the selector and the name set on the next
  // line have to change together. It is needed besides the flags because setWidget() turns
  // autoFillBackground on for the widget it takes.
  scroll_->setStyleSheet("QScrollArea, QScrollArea > QWidget > QWidget#host-setup-cards { background: transparent; }");
  cards->setObjectName("host-setup-cards");
  auto* cardsLayout = new QVBoxLayout(cards);
  cardsLayout->setContentsMargins(24, 0, 24, 24);
  cardsLayout->setSpacing(14);
  for (SetupStep step : tarnwick::setup::kCardSteps) cardsLayout->addWidget(card(step, cards));
  // Takes up the spare height, so that the cards keep their own height and stay at the top in a
  // tall window.
  cardsLayout->addStretch(1);
  // The cards were made without a parent; the scroll area owns them from here on.
  scroll_->setWidget(cards);
  columnLayout->addWidget(scroll_, 1);
  auto* divider = new QFrame(column_);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  QPalette dividerPalette = divider->palette();
  // A plain horizontal line is drawn in the WindowText colour, so tinting that role tints the
  // divider.
  dividerPalette.setColor(QPalette::WindowText, secondary(dividerPalette, 0.2));
  divider->setPalette(dividerPalette);
  columnLayout->addWidget(divider);
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(20, 20, 20, 20);
  bar->setSpacing(16);
  auto* later = plainButton(text("Finish later"), column_, true);
  later->setObjectName("host.setup.finish-later");
  connect(later, &QPushButton::clicked, this, [this] {
    controller_.finish();
    close();
  });
  bar->addWidget(later);
  bar->addStretch(1);
  auto* reopen = wrapped(text("You can reopen setup from Help."), column_, true, 8);
  // wrapped() has turned wrapping on. This line of the footer should stay in one row beside the
  // stretch.
  reopen->setWordWrap(false);
  bar->addWidget(reopen);
  columnLayout->addLayout(bar);
  page->addWidget(column_, 1);
}

// Makes one card: the full body for the current step, a one-line summary for the others. Going
// from language to local, both cards count as changing: in the local card the body unfolds while
// its summary folds away, and in the language card the summary unfolds while a picture of the old
// body folds up. The other cards are the same before and after and are built at rest.
QWidget* SetupWindow::card(SetupStep step, QWidget* parent) {
  const auto currentStep = controller_.step.get();
  const bool current = currentStep && *currentStep == step;
  const bool wasCurrent = shownStep_ && *shownStep_ == step;
  // A card becoming current, or no longer current, changes with the step: its marker and border
  // turn, the body that leaves folds up while the other unfolds.
  const bool changing = !reduceMotion() && shownStep_ != currentStep && current != wasCurrent;
  const bool done = controller_.completed.get().count(step) > 0;
  auto* row = new QWidget(parent);
  // rebuild() finds the card by this name, both to scroll to it and to give the focus back, so the
  // pattern has to be the same in all three places.
  row->setObjectName(QString("host.setup.card.%1").arg(int(step)));
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  rowLayout->setSpacing(12);
  auto* markerColumn = new QVBoxLayout;
  markerColumn->setContentsMargins(0, 16, 0, 0);
  auto* marker = new Marker(tarnwick::setup::cardNumber(step), done, row);
  markerColumn->addWidget(marker);
  markerColumn->addStretch(1);
  rowLayout->addLayout(markerColumn);

  auto* box = new CardBox(row);
  auto* boxLayout = new QVBoxLayout(box);
  boxLayout->setContentsMargins(18, 18, 18, 18);
  boxLayout->setSpacing(14);
  auto* titleRow = new QHBoxLayout;
  auto* title = leading(new QLabel(stepTitle(step), box));
  title->setFont(sized(font(), 14, true));
  titleRow->addWidget(title);
  if (step == SetupStep::local || step == SetupStep::wordNet) titleRow->addWidget(wrapped(text("Optional"), box, true, 8));
  titleRow->addStretch(1);
  if (!current && controller_.isAvailable(step)) {
    auto* edit = plainButton(text("Edit"), box, true);
    edit->setObjectName(QString("host.setup.edit.%1").arg(int(step)));
    // The step change comes back as a signal, and the rebuild then opens this card.
    connect(edit, &QPushButton::clicked, this, [this, step] { controller_.edit(step); });
    titleRow->addWidget(edit);
  }
  boxLayout->addLayout(titleRow);
  QWidget* body = current ? stepBody(step, box) : wrapped(summary(step), box, true);
  // Remembered so that the next rebuild can take its picture before deleting it.
  if (current) currentBody_ = body;
  const bool unfolds = !reduceMotion() && current && shownStep_ != currentStep;
  if (unfolds || changing) {
    if (current) motion_.unfolds = step;
    auto* fold = new StepFold(body, box);
    boxLayout->addWidget(fold);
    // Started from the event loop, once the new column has been put together. The fold is the
    // timer's context, so nothing runs if another rebuild has deleted it by then.
    QTimer::singleShot(0, fold, [fold] { fold->unfold(kCardMotionMs); });
  } else {
    boxLayout->addWidget(body);
  }
  // The content this card showed before, put below the new one so that one shrinks while the other
  // grows. In a card that becomes current it is the summary. In one that stops being current it is
  // the picture, because the real body has already been deleted.
  QWidget* leaving = nullptr;
  if (changing && current) {
    leaving = wrapped(summary(step), box, true);
  } else if (changing && !outgoing_.isNull()) {
    auto* picture = new QLabel(box);
    picture->setPixmap(outgoing_);
    // The label is sized in logical pixels: a picture of 1400 by 600 device pixels at a ratio of 2
    // takes 700 by 300, just as the body did.
    picture->setFixedSize(outgoing_.deviceIndependentSize().toSize());
    leaving = picture;
    motion_.foldsUp = step;
  }
  if (leaving) {
    auto* fold = new StepFold(leaving, box);
    boxLayout->addWidget(fold);
    QTimer::singleShot(0, fold, [fold] { fold->foldAway(kCardMotionMs); });
  }
  if (changing) {
    auto* turn = new QVariantAnimation(row);
    turn->setStartValue(current ? 0.0 : 1.0);
    turn->setEndValue(current ? 1.0 : 0.0);
    turn->setDuration(kCardMotionMs);
    turn->setEasingCurve(QEasingCurve::OutCubic);
    connect(turn, &QVariantAnimation::valueChanged, row, [marker, box](const QVariant& value) {
      marker->setCurrent(value.toDouble());
      box->setCurrent(value.toDouble());
    });
    // Marker and border start in the state of the old card, opposite to where the turn ends, so
    // that nothing jumps before the first animated frame.
    marker->setCurrent(current ? 0 : 1);
    box->setCurrent(current ? 0 : 1);
    turn->start(QAbstractAnimation::DeleteWhenStopped);
  } else {
    marker->setCurrent(current ? 1 : 0);
    box->setCurrent(current ? 1 : 0);
  }
  rowLayout->addWidget(box, 1);
  return row;
}

// The line shown in a card that is not current. Being skipped is tested first and hides whatever
// else is known, such as a finished download.
QString SetupWindow::summary(SetupStep step) const {
  if (controller_.skipped.get().count(step)) return text("Skipped \u2014 you can return to this step");
  switch (step) {
    case SetupStep::welcome: return text("A dictionary manager and reader for your computer.");
    case SetupStep::language: return qs(shell::title(language_.selection()));
    case SetupStep::local:
      // Counts the titles the controller holds and does not look at the library again, hence the
      // wording "at last review".
      return text("%@ dictionaries available at last review", {std::to_string(controller_.dictionaryTitles.get().size())});
    case SetupStep::wordNet:
      return controller_.downloadState.get().kind == DownloadState::Kind::downloaded
                 ? text("Download verified \u2014 saved on this computer")
                 : text("Open English WordNet download");  // the "Optional" badge beside it says the rest
    case SetupStep::ready: return text("Review your dictionary collection");
  }
  return {};
}

// The row shared by the local step and by the WordNet step after its download. Both buttons go
// through advance() and differ just in the skip flag; Continue is the default button and answers
// Return.
QWidget* SetupWindow::navigation(QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* skip = plainButton(text("Skip this step"), row);
  skip->setObjectName("host.setup.skip-step");
  connect(skip, &QPushButton::clicked, this, [this] { advance(true); });
  layout->addWidget(skip);
  layout->addStretch(1);
  auto* go = prominentButton(text("Continue"), row);
  go->setObjectName("host.setup.continue");
  connect(go, &QPushButton::clicked, this, [this] { advance(false); });
  layout->addWidget(go);
  return row;
}

// Makes the body of the current card. The controls report to the controller or to the language
// setting and do not update the page themselves; a new state shows up when the rebuild runs this
// method again.
QWidget* SetupWindow::stepBody(SetupStep step, QWidget* parent) {
  auto* page = new QWidget(parent);
  auto* rows = new QVBoxLayout(page);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(14);
  // Adds a pane supplied from outside. Without one an empty frame takes its room, so the step
  // keeps its shape.
  auto pane = [&](QWidget* widget) {
    if (!widget) {
      auto* empty = new QFrame(page);
      empty->setFrameShape(QFrame::StyledPanel);
      widget = empty;
    }
    // At least 300 high, and as high as the pane asks: squeezed to a fixed height, its texts
    // overlapped and its library list was one row tall.
    widget->setMinimumHeight(300);
    // With the Minimum policy the pane's size hint is its lower limit and it may still grow; the
    // column scrolls when the card gets too tall.
    widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    rows->addWidget(widget);
  };
  switch (step) {
    case SetupStep::welcome: break;
    case SetupStep::language: {
      // The picker from outside comes first; the plain list below is built when there is no such
      // function or it returns null.
      QWidget* picker = seams_.languagePicker ? seams_.languagePicker(page) : nullptr;
      if (!picker) {
        auto* list = new QListWidget(page);
        list->setObjectName("host.setup.language-list");
        for (shell::HostLanguage language : language_.availability().languages()) {
          auto* item = new QListWidgetItem(qs(shell::title(language)), list);
          // The language travels with the item as a number and is cast back in the click handler,
          // so it does not depend on the row or on the translated title.
          item->setData(Qt::UserRole, int(language));
          if (language == language_.selection()) list->setCurrentItem(item);
        }
        connect(list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
          const auto chosen = static_cast<shell::HostLanguage>(item->data(Qt::UserRole).toInt());
          // Put off to the event loop, because selecting a language rebuilds the pages and would
          // delete this list while it is still sending its signal.
          QTimer::singleShot(0, this, [this, chosen] { language_.select(chosen); });
        });
        list->setFixedHeight(180);
        picker = list;
      }
      rows->addWidget(picker);
      rows->addWidget(wrapped(text("Choose the language for menus and controls. Dictionary contents stay in their "
                                   "original language. You can change this later in Settings \u2192 Appearance."),
                              page, true));
      auto* row = new QHBoxLayout;
      row->addStretch(1);
      auto* go = prominentButton(text("Continue"), page);
      go->setObjectName("host.setup.continue.language");
      connect(go, &QPushButton::clicked, this, [this] { advance(false); });
      row->addWidget(go);
      rows->addLayout(row);
      break;
    }
    case SetupStep::local: {
      auto* help = wrapped(text("Choose Add\u2026 to select dictionary files or folders, review the list, then confirm. "
                                "Existing dictionaries stay in place."),
                           page, true);
      help->setObjectName("host.setup.local.help");
      rows->addWidget(help);
      // Made once, when this step is first shown, and used again later: rebuild() moves it to the
      // window before the page is deleted. Adding it to the new page's layout gives it its new
      // parent.
      if (!libraryPane_ && seams_.libraryPane) libraryPane_ = seams_.libraryPane(page);
      pane(libraryPane_);
      // Qt hides a widget whose parent changes, so a pane that is used again has to be shown
      // explicitly.
      if (libraryPane_) libraryPane_->show();
      rows->addWidget(navigation(page));
      break;
    }
    case SetupStep::wordNet: {
      auto* label = leading(new QLabel(text("Open English WordNet 2025"), page));
      label->setObjectName("host.setup.wordnet.label");
      label->setFont(sized(font(), 14, true));
      QPalette palette = label->palette();
      palette.setColor(QPalette::WindowText, isDarkPalette(palette) ? QColor(48, 209, 88) : QColor::fromRgbF(0.2, 0.36, 0.24));
      label->setPalette(palette);
      rows->addWidget(label);
      const auto& source = tarnwick::setup::wordNetSource();
      // The size as the interface language writes it, isolated right to left ("11.4 MB", never "MB 11.4").
      const QString size =
          panes::byteCount(static_cast<std::int64_t>(source.byteCount), shell::HostL10n::selectedLanguage());
      // The placeholders are numbered, so a translation may name the host before the size.
      auto* about = wrapped(text("A free English dictionary with definitions, examples and related words. The optional "
                                 "%1$@ download comes from %2$@, which receives your IP address. No search history or "
                                 "account information is sent. Nothing downloads until you choose Download.",
                                 {size.toStdString(), tarnwick::setup::wordNetHost(source)}),
                            page);
      about->setObjectName("host.setup.wordnet.about");
      rows->addWidget(about);
      rows->addWidget(wrapped(text("Open English WordNet contributors \u2014 CC BY 4.0; includes Princeton WordNet material. "
                                   "Both license notices are saved with the dictionary."),
                              page, true, 8));
      // A copy of the state, so kind, failure and file belong together for the whole body even if
      // the download moves on meanwhile.
      const DownloadState state = controller_.downloadState.get();
      // Used before the first try and again after a failure, so a retry takes the same way as the
      // first download.
      auto downloadRow = [&] {
        auto* row = new QHBoxLayout;
        auto* skip = plainButton(text("Skip this step"), page);
        skip->setObjectName("host.setup.skip-step");
        connect(skip, &QPushButton::clicked, this, [this] { advance(true); });
        row->addWidget(skip);
        row->addStretch(1);
        // Not the default button: nothing downloads until the user chooses Download, so Return
        // (pressed on through the steps before) leaves this step as it is.
        auto* get = prominentButton(text("Download WordNet"), page, false);
        get->setObjectName("host.setup.download");
        connect(get, &QPushButton::clicked, this, [this] { controller_.download(); });
        row->addWidget(get);
        rows->addLayout(row);
      };
      switch (state.kind) {
        case DownloadState::Kind::idle: downloadRow(); break;
        case DownloadState::Kind::failed: {
          auto* failure = wrapped(text(downloadFailureText(state.failure)), page, true);
          failure->setObjectName("host.setup.download-failed");
          rows->addWidget(failure);
          downloadRow();
          break;
        }
        case DownloadState::Kind::downloading: {
          auto* progress = new QProgressBar(page);
          // A range of 0 to 0 makes the bar a busy indicator without an amount.
          progress->setRange(0, 0);
          progress->setTextVisible(false);
          progress->setMaximumHeight(8);
          rows->addWidget(wrapped(text("Downloading and verifying\u2026"), page, true));
          rows->addWidget(progress);
          auto* row = new QHBoxLayout;
          auto* cancel = plainButton(text("Cancel download"), page);
          cancel->setObjectName("host.setup.cancel-download");
          connect(cancel, &QPushButton::clicked, this, [this] { controller_.cancel(); });
          row->addWidget(cancel);
          row->addStretch(1);
          rows->addLayout(row);
          break;
        }
        case DownloadState::Kind::downloaded: {
          auto* done = wrapped(text("Download verified. Review and add the dictionary below."), page);
          done->setObjectName("host.setup.download-verified");
          rows->addWidget(done);
          // Unlike the library pane this one is not kept: each rebuild asks for a new one for the
          // same file, and the old one goes with its page.
          pane(seams_.importPane ? seams_.importPane(page, state.file) : nullptr);
          auto* row = new QHBoxLayout;
          auto* show = plainButton(text("Show downloaded files"), page);
          show->setObjectName("host.setup.show-files");
          // The file is copied into the handler, because `state` is gone by the time the button is
          // pressed.
          connect(show, &QPushButton::clicked, this, [this, file = state.file] {
            if (seams_.showFile) seams_.showFile(file);
          });
          row->addWidget(show);
          row->addStretch(1);
          rows->addLayout(row);
          rows->addWidget(navigation(page));
          break;
        }
      }
      break;
    }
    case SetupStep::ready: {
      const auto titles = controller_.dictionaryTitles.get();
      if (titles.empty()) {
        rows->addWidget(wrapped(text("No dictionaries added yet. You can add them later from Settings or reopen Setup "
                                     "Wizard from Help."),
                                page));
      } else {
        auto* heading = leading(new QLabel(text("Your available dictionaries:"), page));
        heading->setFont(sized(font(), font().pointSizeF(), true));
        rows->addWidget(heading);
        for (const auto& title : titles) {
          // Titles come from the dictionaries and may be in another script than the interface;
          // leading() still lines them up on the window's side.
          auto* line = leading(foreignLabel(QString::fromUtf8("\U0001F4D6  ") + visibleForeignText(qs(title)), page));
          line->setObjectName("host.setup.ready.title");
          rows->addWidget(line);
        }
      }
      auto* row = new QHBoxLayout;
      row->addStretch(1);
      auto* start = prominentButton(text("Start using %@", {appName()}), page);
      start->setObjectName("host.setup.start-using");
      // finish() is called before close(), as with the other buttons that end the setup.
      connect(start, &QPushButton::clicked, this, [this] {
        controller_.finish();
        close();
      });
      row->addWidget(start);
      rows->addLayout(row);
      break;
    }
  }
  return page;
}

// Hands the controller the titles as they are at this moment, or an empty list if there is no
// function to ask. `skip` tells it whether the step was skipped or completed.
void SetupWindow::advance(bool skip) {
  controller_.advance(seams_.dictionaryTitles ? seams_.dictionaryTitles() : std::vector<std::string>{}, skip);
}

void SetupWindow::startSetup() { controller_.start(); }

// Puts the artwork over the slot of the page that belongs to the controller's step, or sends it
// there when `animate` is set. It can be called at any time and as often as needed: with no slot
// it does nothing, and while a glide runs it just corrects the destination.
void SetupWindow::placeArtwork(bool animate) {
  const auto step = controller_.step.get();
  QWidget* slot = (!step || *step == SetupStep::welcome) ? welcomeSlot_.data() : headerSlot_.data();
  if (!slot) return;
  // The slot's place as laid out now (its page may have been built a moment ago).
  if (slot->parentWidget() && slot->parentWidget()->layout()) slot->parentWidget()->layout()->activate();
  // The slot lies inside a page and the artwork in the window, so the position is translated into
  // the window's coordinates.
  const QRect target(slot->mapTo(this, QPoint(0, 0)), slot->size());
  artwork_->raise();
  artwork_->show();
  // Tested before `animate`: rebuild() queues a placeArtwork(false) that arrives just after the
  // glide has started, and a direct setGeometry() would compete with the animation.
  if (glide_ && glide_->state() == QAbstractAnimation::Running) {
    glide_->setEndValue(target);  // a moving book follows its slot
    return;
  }
  if (!animate) {
    artwork_->setGeometry(target);
    return;
  }
  auto* animation = new QPropertyAnimation(artwork_, "geometry", this);
  glide_ = animation;
  // Starts from where the artwork is now, so it has to have been placed on the welcome page
  // before.
  animation->setStartValue(artwork_->geometry());
  animation->setEndValue(target);
  animation->setDuration(1050);
  // OutBack runs a little past the slot and comes back. The duration is that of arrive(), so the
  // book and the page come to rest together.
  animation->setEasingCurve(QEasingCurve::OutBack);
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Brings the book page in after the welcome page: the offsets shrink to nothing, or, under reduce
// motion, the page stands in place at once and fades in.
void SetupWindow::arrive() {
  if (reduceMotion()) {
    setArrival(1);
    if (book_) fade(book_, 0, 1, kReducedFadeMs, QEasingCurve::OutCubic);  // the book page fades in
    return;
  }
  auto* animation = new QVariantAnimation(this);
  animation->setStartValue(0.0);
  animation->setEndValue(1.0);
  animation->setDuration(1050);
  animation->setEasingCurve(QEasingCurve::OutCubic);
  connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setArrival(v.toDouble()); });
  arrival_ = animation;
  // Moves the header text and the column away before the animation starts, so that they are not
  // seen at their final place first.
  setArrival(0);
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// 0 puts the header text a whole window width across and the column a whole window height down; 1
// is the resting place. In a window of 760 by 600 an arrival of 0.75 leaves 190 across and 150
// down. The value is kept so that rebuild() can apply it to the widgets it makes.
void SetupWindow::setArrival(double arrival) {
  arrivalValue_ = arrival;
  const int across = int((1 - arrival) * width());
  const int down = int((1 - arrival) * height());
  if (headerText_) headerText_->setContentsMargins(across, 0, 0, 0);
  if (column_) column_->setContentsMargins(0, down, 0, 0);
}

}  // namespace tarnwick::ui::setup
