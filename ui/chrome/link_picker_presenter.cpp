/*
 * Runs the link popover as a small state machine: hover() moves it from idle to waiting, the hover
 * timer starts the look-up, and an accepted answer opens the popover and makes it visible. Click
 * popovers use the same open() but leave the state idle, which is how the other methods tell the
 * two kinds apart. Pointer positions come from hover() and, while a hover popover is up, from an
 * application-wide event filter. Every way out passes through resetHover(), which stops the
 * timers, forgets the word and removes the filter. open() begins with close(), so a caller must
 * set the hover state after it, not before.
 */
#include "ui/chrome/link_picker_presenter.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "ui/chrome/chrome_support.h"
#include "ui/foreign_text.h"
#include "ui/chrome/link_picker_view.h"
#include "ui/popup_place.h"

namespace tarnwick::ui::chrome {

namespace {

// The popover's window; tells when it was hidden by anything but the presenter.
class PopoverFrame final : public QFrame {
 public:
  PopoverFrame(QWidget* parent, Qt::WindowFlags flags) : QFrame(parent, flags) {}
  std::function<void()> onHiddenBySelf;

 protected:
  void hideEvent(QHideEvent* event) override {
    QFrame::hideEvent(event);
    // The callback is taken out before it runs, so it fires at most once, and the local copy stays
    // alive even if the handler changes the frame.
    if (auto hidden = std::exchange(onHiddenBySelf, nullptr)) hidden();
  }
};

}  // namespace

LinkPickerPresenter::LinkPickerPresenter(QWidget* window, QObject* parent) : QObject(parent), window_(window) {
  hoverTimer_.setSingleShot(true);
  exitTimer_.setSingleShot(true);
  connect(&hoverTimer_, &QTimer::timeout, this, [this] { hoverDelayEnded(); });
  // The pointer may have come back during the delay, so the condition is tested again when the
  // timer ends.
  connect(&exitTimer_, &QTimer::timeout, this, [this] {
    if (!pointerWord_ && !pointerInsidePopover()) cancelHover();
  });
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive && state_ == HoverState::visible) cancelHover();
  });
}

// The popover is a child of the window, not of the presenter, so it has to be closed here or it
// would remain with callbacks into a destroyed object.
LinkPickerPresenter::~LinkPickerPresenter() { close(); }

void LinkPickerPresenter::hover(const std::optional<std::string>& word, QPoint globalPos, const std::string& locale,
                                Lookup lookup, Pick onPick) {
  // Stored before any early return, because pointerInsidePopover() needs the latest position even
  // when the word has not changed.
  pointer_ = globalPos;
  if (state_ == HoverState::visible && pinned_) return;
  if (state_ == HoverState::idle && popover_ && popover_->isVisible()) return;  // a click popover is up
  // Movement within one word does not restart the delay: entering at 0 ms and moving at 400 ms
  // still ends the wait at 500 ms. It also keeps a word whose look-up found nothing from being
  // asked again until the pointer leaves it.
  if (word == pointerWord_) return;
  pointerWord_ = word;
  // A cancelled delay is forgotten: the next exit always starts a fresh one.
  hoverTimer_.stop();
  exitTimer_.stop();
  if (!word) {
    scheduleHoverExit();
    return;
  }
  if (state_ == HoverState::visible && stateWord_ == *word) return;  // back on the shown word
  if (popover_ && popover_->isVisible()) {
    close();
    // close() cleared the word through resetHover(), so it is put back; otherwise the look-up
    // result would be dropped as belonging to another word.
    pointerWord_ = word;
  }
  state_ = HoverState::waiting;
  stateWord_ = *word;
  // The number separates two waits on the same word. If the pointer leaves and returns, the first
  // wait's late answer carries the old number and is ignored although the word matches.
  ++wait_;
  captureClick(globalPos);
  hoverLocale_ = locale;
  lookup_ = std::move(lookup);
  pick_ = std::move(onPick);
  hoverTimer_.start(kHoverDelayMs);
}

void LinkPickerPresenter::hoverDelayEnded() {
  if (state_ != HoverState::waiting || !lookup_) return;
  const std::uint64_t wait = wait_;
  const std::string word = stateWord_;
  // The look-up may answer after the presenter is gone, so the callback holds a guarded pointer
  // instead of a plain this.
  QPointer<LinkPickerPresenter> guard(this);
  lookup_(word, [guard, wait, word](std::optional<lookup::LinkDisambiguation> menu) {
    if (!guard) return;
    LinkPickerPresenter& self = *guard;
    if (self.state_ != HoverState::waiting || self.wait_ != wait || self.pointerWord_ != word) return;
    if (QGuiApplication::applicationState() != Qt::ApplicationActive || !self.window_ || !self.window_->isVisible()) {
      return;  // stays waiting until the next pointer report
    }
    if (!menu) {
      self.state_ = HoverState::idle;
      return;
    }
    // The callback is copied and the menu captured, so a later hover that replaces pick_ cannot
    // change what a choice in this popover does.
    Pick pick = self.pick_;
    const lookup::LinkDisambiguation shown = *menu;
    self.open(shown, self.hoverLocale_, [pick, shown](dict::Uuid id) { if (pick) pick(shown, id); }, true);
    // open() creates nothing when the window is missing or hidden. The fields below are set only
    // after it because its close() resets them.
    if (!self.popover_) return;
    self.pointerWord_ = word;
    self.state_ = HoverState::visible;
    self.stateWord_ = word;
    self.pinned_ = false;
    // The filter sees the events of the whole application, so it is installed only while a hover
    // popover is up; the flag keeps it matched with one removal.
    if (!self.filtering_) {
      qApp->installEventFilter(&self);
      self.filtering_ = true;
    }
  });
}

void LinkPickerPresenter::scheduleHoverExit() {
  // Nothing is on screen yet, so leaving the word ends the wait at once, without the exit delay.
  if (state_ == HoverState::waiting && !pointerWord_) {
    cancelHover();
    return;
  }
  if (state_ != HoverState::visible || pinned_) return;
  if (pointerWord_ || pointerInsidePopover()) {
    exitTimer_.stop();
    return;
  }
  // A running timer is left alone, so the delay counts from the first move outside: leaving at 0
  // ms and moving again at 200 ms still closes at 300 ms.
  if (exitTimer_.isActive()) return;
  exitTimer_.start(kExitDelayMs);
}

LinkPickerPresenter::ClickAction LinkPickerPresenter::decideClick(const std::string& word, bool alt) const {
  if (!alt) return ClickAction::follow;
  if (state_ == HoverState::visible && stateWord_ == word && popover_ && popover_->isVisible()) return ClickAction::pin;
  return ClickAction::forceMenu;
}

// A pin only stops the exit timer and keeps the popover. Both other results end the hover first,
// so no hover popover remains when the caller follows the link or opens a menu.
LinkPickerPresenter::ClickAction LinkPickerPresenter::handleClick(const std::string& word, bool alt) {
  const ClickAction action = decideClick(word, alt);
  if (action == ClickAction::pin) {
    pinned_ = true;
    exitTimer_.stop();
  } else {
    cancelHover();
  }
  return action;
}

// hover() writes the same anchor when a new wait begins, so a click must be captured before show()
// for the menu to appear at the click.
void LinkPickerPresenter::captureClick(QPoint globalPos) { anchor_ = globalPos; }

void LinkPickerPresenter::show(const lookup::LinkDisambiguation& menu, const std::string& locale,
                               std::function<void(dict::Uuid)> onPick) {
  open(menu, locale, std::move(onPick), false);
}

void LinkPickerPresenter::open(const lookup::LinkDisambiguation& menu, const std::string& locale,
                               std::function<void(dict::Uuid)> onPick, bool forHover) {
  close();
  if (!window_ || !window_->isVisible()) return;
  const Qt::WindowFlags flags =
      forHover ? (Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) : (Qt::Popup | Qt::FramelessWindowHint);
  auto* frame = new PopoverFrame(window_, flags);
  frame->setObjectName(forHover ? QStringLiteral("link.hover-popover") : QStringLiteral("link.popover"));
  frame->setAttribute(Qt::WA_ShowWithoutActivating, forHover);
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setAutoFillBackground(true);
  frame->setLayoutDirection(writesRightToLeft(locale) ? Qt::RightToLeft : Qt::LeftToRight);
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(1, 1, 1, 1);
  column->setSpacing(0);
  // The hover popover takes no keys (it never has the focus); the click popover starts with the
  // first option focused, Return picks it and Escape closes.
  auto* view = new LinkPickerView(menu, locale, symbolFor_, !forHover, frame);
  // The view is still emitting its signal when close() runs, which works because close() deletes
  // the frame later instead of at once.
  connect(view, &LinkPickerView::picked, this, [this, onPick](const dict::Uuid& id) {
    if (onPick) onPick(id);
    close();
  });
  column->addWidget(view);
  frame->adjustSize();
  // Below the pointer, above it when there is no room below, else shortened to the larger room,
  // the list scrolling inside.
  QPoint at = anchor_ + QPoint(0, 8);
  // screenAt() gives null for a point on no screen; the popover then stays 8 pixels below the
  // anchor at its natural size.
  if (const QScreen* screen = QGuiApplication::screenAt(anchor_)) {
    const QRect area = screen->availableGeometry();
    const QRect anchor(anchor_, QSize(1, 1));
    QRect place = popupPlace(anchor, anchor_.x(), frame->size(), area, 7);
    if (place.height() < frame->height()) {
      auto* scroll = new QScrollArea(frame);
      scroll->setObjectName(QStringLiteral("link.popover-scroll"));
      scroll->setFrameShape(QFrame::NoFrame);
      scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
      column->removeWidget(view);
      scroll->setWidget(view);
      scroll->setWidgetResizable(true);
      column->addWidget(scroll);
      // The scroll bar gets width of its own so that it does not cover the rows: a 300-pixel frame
      // with a 14-pixel bar asks for 314. The place is then computed again for the new width.
      const QSize shortened(frame->width() + scroll->verticalScrollBar()->sizeHint().width(), place.height());
      place = popupPlace(anchor, anchor_.x(), shortened, area, 7);
      frame->setFixedSize(place.size());
    }
    at = place.topLeft();
  }
  frame->move(at);
  popover_ = frame;
  hoverPopover_ = forHover;
  // Only a click popover reports being hidden from outside. It is set before show(), since a popup
  // can be dismissed as soon as it is visible.
  if (!forHover) frame->onHiddenBySelf = [this] { popoverClosedBySelf(); };
  frame->show();
}

// Runs inside the frame's own hide event, hence deleteLater(). The pointer is cleared before
// onDismiss so that the handler finds no popover and may open another.
void LinkPickerPresenter::popoverClosedBySelf() {
  resetHover();
  if (popover_) popover_->deleteLater();
  popover_ = nullptr;
  if (onDismiss) onDismiss();
}

void LinkPickerPresenter::resetHover() {
  hoverTimer_.stop();
  exitTimer_.stop();
  state_ = HoverState::idle;
  pinned_ = false;
  pointerWord_.reset();
  if (filtering_) {
    qApp->removeEventFilter(this);
    filtering_ = false;
  }
}

// In the idle state any open popover is a click popover, so only the timers and the remembered
// word are cleared and the popover stays.
void LinkPickerPresenter::cancelHover() {
  if (state_ != HoverState::idle) {
    close();
    return;
  }
  hoverTimer_.stop();
  exitTimer_.stop();
  pointerWord_.reset();
}

void LinkPickerPresenter::close() {
  resetHover();
  if (popover_) {
    auto* frame = static_cast<PopoverFrame*>(popover_.data());
    // Cleared before hide(), otherwise closing from code would count as a dismissal and call
    // onDismiss. The cast holds because open() is the only place that sets popover_, always to a
    // PopoverFrame.
    frame->onHiddenBySelf = nullptr;
    frame->hide();
    frame->deleteLater();
  }
  popover_ = nullptr;
}

bool LinkPickerPresenter::pointerInsidePopover() const {
  if (!popover_ || !popover_->isVisible()) return false;
  // The margin lets the pointer cross the gap between link and popover. With the popover's top
  // edge at y = 200, a pointer at 188 still counts as inside and one at 187 does not.
  const QRect area = popover_->frameGeometry().adjusted(-kPopoverMargin, -kPopoverMargin, kPopoverMargin, kPopoverMargin);
  return area.contains(pointer_);
}

bool LinkPickerPresenter::eventFilter(QObject* watched, QEvent* event) {
  if (state_ != HoverState::visible) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::KeyPress:
      if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        cancelHover();
        return true;
      }
      break;
    case QEvent::Wheel:
      // Over a shortened popover the wheel scrolls its list; anywhere else it closes it.
      pointer_ = static_cast<QWheelEvent*>(event)->globalPosition().toPoint();
      if (!pointerInsidePopover()) cancelHover();
      break;
    case QEvent::MouseMove:
      pointer_ = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
      // This event carries only a position; the word under the pointer still comes from hover(),
      // and the exit starts only when both say the pointer has left.
      scheduleHoverExit();
      break;
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      pointer_ = mouse->globalPosition().toPoint();
      // A press inside is passed on, so the row under the pointer receives it.
      if (pointerInsidePopover()) {
        scheduleHoverExit();
        break;
      }
      if (!pinned_ && (mouse->modifiers() & Qt::AltModifier) && pointerWord_ == stateWord_) {
        pinned_ = true;
        exitTimer_.stop();
        return true;  // the link is not followed
      }
      // The press is not consumed, so whatever lies under it still reacts after the popover has
      // closed.
      cancelHover();
      break;
    }
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void LinkPickerPresenter::addChooseAmongDictionaries(QMenu& menu, const std::string& word, const std::string& locale,
                                                     std::function<void(const std::string&)> forceMenu) {
  QAction* action = menu.addAction(text("Choose among dictionaries…", locale));
  action->setObjectName(QStringLiteral("link.choose-among-dictionaries"));
  // The word and the callback are captured by value because the action fires after this function
  // has returned. With the menu as context object, the connection ends with it.
  QObject::connect(action, &QAction::triggered, &menu, [word, forceMenu] {
    if (forceMenu) forceMenu(word);
  });
}

}  // namespace tarnwick::ui::chrome
