#include "ui/window_placement.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QShortcut>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

namespace tarnwick::ui {

void installCloseKeys(QWidget& window) {
  QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Close);
  keys.prepend(QKeySequence(Qt::Key_Escape));
  auto* close = new QShortcut(&window);
  close->setObjectName(QStringLiteral("window.close-keys"));
  close->setKeys(keys);
  close->setContext(Qt::WindowShortcut);
  QObject::connect(close, &QShortcut::activated, &window, [&window] { window.close(); });
}

namespace {

const QString kFrameWatch = QStringLiteral("window.frame-watch");

bool frameKnown(const QWidget& window) { return window.frameGeometry() != window.geometry(); }

bool fillsTheScreen(const QWidget& window) {
  return (window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0;
}

void bringInside(QWidget& window);

// A window manager frames a window only once it is mapped: until then its frame counts as nothing,
// and a window placed against the top or the bottom of the area ends its frame's title under a
// panel or its frame's height below the screen. This watch brings the window inside once the frame
// is known — found at a move, resize, state change, show or paint, or at a look every few moments,
// since on a busy machine the window may be painted before the frame is told — and again while
// the window manager is still placing it, until the frame has stood still for a few looks. It ends
// there, or when the window hides, or when no frame came for a long while (no window manager, or
// one that draws none). Never later: a window the user moved is left where it is. While the window
// fills the screen (maximised) it waits: its normal place, where it returns, may be the whole screen.
class FrameWatch : public QObject {
 public:
  explicit FrameWatch(QWidget& window) : QObject(&window), window_(&window) {
    setObjectName(kFrameWatch);
    window.installEventFilter(this);
    look_.setInterval(kLookEvery);
    connect(&look_, &QTimer::timeout, this, [this] {
      if (!window_ || ++looks_ > kLooksAtMost) return finish();
      check(true);
    });
    if (window.isVisible()) look_.start();  // else from its show on
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_ || done_) return false;
    switch (event->type()) {
      case QEvent::Show:
        if (!look_.isActive() && !fillsTheScreen(*window_)) look_.start();
        [[fallthrough]];
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::WindowStateChange:
      case QEvent::Paint:
        // Acted on after the event that told: a move from inside a move event would be lost.
        QMetaObject::invokeMethod(this, [this] { check(false); }, Qt::QueuedConnection);
        break;
      case QEvent::Hide:
        finish();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  static constexpr std::chrono::milliseconds kLookEvery{50};
  static constexpr int kLooksAtMost = 600;  // half a minute without a frame
  static constexpr int kStillLooks = 4;     // the frame stood still this many looks: placed

  void check(bool look) {
    if (done_ || !window_ || !window_->isVisible() || !frameKnown(*window_)) return;
    if (fillsTheScreen(*window_)) {
      // Its state changing back tells (an event): no looks meanwhile.
      look_.stop();
      last_.reset();
      still_ = 0;
      return;
    }
    if (!look_.isActive()) {
      looks_ = 0;
      look_.start();
    }
    bringInside(*window_);
    if (!look) return;
    const QRect frame = window_->frameGeometry();
    still_ = last_ == frame ? still_ + 1 : 0;
    last_ = frame;
    if (still_ >= kStillLooks) finish();
  }

  void finish() {
    if (done_) return;
    done_ = true;
    look_.stop();
    if (window_) window_->removeEventFilter(this);
    deleteLater();
  }

  QPointer<QWidget> window_;
  QTimer look_;
  int looks_ = 0;
  std::optional<QRect> last_;
  int still_ = 0;
  bool done_ = false;
};

// A window whose least size does not fit the screen (a content minimum meant for larger screens,
// on a 1024 × 600 one) gives up the difference: the window and the parts inside it that span most
// of it lower their least size by as much, so the window fits and nothing in it is cut off.
void yieldMinimum(QWidget& window, const QSize& room) {
  const QSize least = window.minimumSize();
  const int narrower = std::max(0, least.width() - room.width());
  const int lower = std::max(0, least.height() - room.height());
  if (narrower == 0 && lower == 0) return;
  QList<QWidget*> widgets = window.findChildren<QWidget*>();
  widgets.prepend(&window);
  for (QWidget* widget : widgets) {
    if (widget != &window && widget->isWindow()) continue;
    const QSize own = widget->minimumSize();
    const int width = own.width() * 2 > least.width() ? std::max(0, own.width() - narrower) : own.width();
    const int height = own.height() * 2 > least.height() ? std::max(0, own.height() - lower) : own.height();
    if (width != own.width() || height != own.height()) widget->setMinimumSize(width, height);
  }
  if (window.layout()) window.layout()->activate();
}

void bringInside(QWidget& window) {
  const QRect frame = window.frameGeometry();
  QScreen* screen = QGuiApplication::screenAt(frame.center());
  if (!screen) screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = window.screen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  // The frame's edges around the window's own area (none known before the first show).
  const QMargins edges(window.geometry().left() - frame.left(), window.geometry().top() - frame.top(),
                       frame.right() - window.geometry().right(), frame.bottom() - window.geometry().bottom());
  const QSize room = area.size().shrunkBy(edges);
  yieldMinimum(window, room);
  const QSize size = window.size().boundedTo(room).expandedTo(window.minimumSize());
  if (size != window.size()) window.resize(size);
  const QSize outer = size.grownBy(edges);
  const int x = std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() + 1 - outer.width()));
  const int y = std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height()));
  if (x != frame.left() || y != frame.top()) window.move(x, y);  // move() places the frame
}

}  // namespace

void keepInsideScreen(QWidget& window) {
  bringInside(window);
  if (frameKnown(window) || window.findChild<QObject*>(kFrameWatch, Qt::FindDirectChildrenOnly)) return;
  new FrameWatch(window);
}

std::string screenLayout() {
  QStringList screens;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect area = screen->geometry();
    screens << QStringLiteral("%1x%2+%3+%4").arg(area.width()).arg(area.height()).arg(area.left()).arg(area.top());
  }
  return screens.join(QLatin1Char(',')).toStdString();
}

}  // namespace tarnwick::ui
