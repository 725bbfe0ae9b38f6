#include "ui/window_placement.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QScreen>
#include <QShortcut>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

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

void bringInside(QWidget& window, bool move = true);
void fitMinimum(QWidget& window);

// Where the window's own area stands as the X server has it (nothing off X11, or when the server
// does not say). The toolkit's own geometry of a window is what it last asked for or was told: a
// move sent while the window manager was still taking the window on may be dropped without a
// word, and the toolkit then holds a place the window does not stand at.
std::optional<QRect> serverGeometry(const QWidget& window) {
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection || !window.testAttribute(Qt::WA_WState_Created)) return std::nullopt;
  const auto id = static_cast<xcb_window_t>(window.winId());
  xcb_get_geometry_reply_t* size = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
  if (!size) return std::nullopt;
  xcb_translate_coordinates_reply_t* at =
      xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, id, size->root, 0, 0), nullptr);
  std::optional<QRect> geometry;
  if (at) {
    const qreal ratio = window.devicePixelRatioF() > 0 ? window.devicePixelRatioF() : 1.0;
    geometry = QRect(qRound(at->dst_x / ratio), qRound(at->dst_y / ratio), qRound(size->width / ratio),
                     qRound(size->height / ratio));
  }
  std::free(at);
  std::free(size);
  return geometry;
}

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
  static constexpr int kStillLooks = 10;    // the frame stood still this many looks: placed
  static constexpr int kFrameWaitLooks = 20;  // a second without a frame: the window's own area goes inside
  static constexpr int kBehindLooks = 2;    // the toolkit's place differed from the server's this many

  void check(bool look) {
    if (done_ || !window_ || !window_->isVisible()) return;
    if (!frameKnown(*window_)) {
      // A frame the toolkit is not told of (a window the window manager took on again after a
      // hide may leave it so): after a while, the window's own area is brought inside.
      if (look && looks_ > kFrameWaitLooks) bringInside(*window_);
      return;
    }
    if (fillsTheScreen(*window_)) {
      // Filling the screen, it still has to fit in it: a least size taller than the room under
      // its frame makes the window manager give up its state.
      fitMinimum(*window_);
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
    // The toolkit's place of the window agrees with the server's, or the window manager dropped a
    // move: a resize there and back has the server tell the toolkit where the window stands (the
    // notices of the resize), and the window is brought inside from there.
    const auto server = serverGeometry(*window_);
    const bool agrees = !server || *server == window_->geometry();
    behind_ = agrees ? 0 : behind_ + 1;
    if (behind_ >= kBehindLooks) {
      behind_ = 0;
      const QSize size = window_->size();
      window_->resize(size.width(), size.height() > window_->minimumHeight() ? size.height() - 1 : size.height() + 1);
      window_->resize(size);
    }
    const QRect frame = window_->frameGeometry();
    still_ = agrees && last_ == frame ? still_ + 1 : 0;
    last_ = frame;
    if (still_ >= kStillLooks) finish();
  }

  void finish() {
    if (done_) return;
    done_ = true;
    look_.stop();
    if (window_) window_->removeEventFilter(this);
    setObjectName(QString());  // a show that follows at once (a hide, then a show) gets a watch of its own
    deleteLater();
  }

  QPointer<QWidget> window_;
  QTimer look_;
  int looks_ = 0;
  std::optional<QRect> last_;
  int still_ = 0;
  int behind_ = 0;
  bool done_ = false;
};

// A window whose least size does not fit the screen (a content minimum meant for larger screens,
// on a 1024 × 600 one) gives up the difference: the window and the parts inside it that span most
// of it lower their least size by as much, so the window fits and nothing in it is cut off.
// True when it had to.
bool yieldMinimum(QWidget& window, const QSize& room) {
  const QSize least = window.minimumSize();
  const int narrower = std::max(0, least.width() - room.width());
  const int lower = std::max(0, least.height() - room.height());
  if (narrower == 0 && lower == 0) return false;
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
  return true;
}

// The available area of the screen the window stands on (or of the one under the pointer), and
// the frame's edges around the window's own area (none known before the first show).
std::optional<std::pair<QRect, QMargins>> areaAndEdges(const QWidget& window) {
  const QRect frame = window.frameGeometry();
  QScreen* screen = QGuiApplication::screenAt(frame.center());
  if (!screen) screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = window.screen();
  if (!screen) return std::nullopt;
  const QMargins edges(window.geometry().left() - frame.left(), window.geometry().top() - frame.top(),
                       frame.right() - window.geometry().right(), frame.bottom() - window.geometry().bottom());
  return std::pair{screen->availableGeometry(), edges};
}

// Whether a window manager runs on the X server (it names its own window on the root, as window
// managers of the freedesktop.org conventions do); false off X11.
bool windowManagerRuns() {
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return false;
  static constexpr char kCheck[] = "_NET_SUPPORTING_WM_CHECK";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof kCheck - 1, kCheck), nullptr);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  bool runs = false;
  if (atom && atom->atom != XCB_ATOM_NONE && screen) {
    xcb_get_property_reply_t* property = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, screen->root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    runs = property && xcb_get_property_value_length(property) >= 4;
    std::free(property);
  }
  std::free(atom);
  return runs;
}

void fitMinimum(QWidget& window) {
  if (const auto place = areaAndEdges(window)) yieldMinimum(window, place->first.size().shrunkBy(place->second));
}

void bringInside(QWidget& window, bool move) {
  const auto place = areaAndEdges(window);
  if (!place) return;
  const auto& [area, edges] = *place;
  const QRect frame = window.frameGeometry();
  const QSize room = area.size().shrunkBy(edges);
  yieldMinimum(window, room);
  const QSize size = window.size().boundedTo(room).expandedTo(window.minimumSize());
  if (size != window.size()) window.resize(size);
  if (!move) return;
  const QSize outer = size.grownBy(edges);
  const int x = std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() + 1 - outer.width()));
  const int y = std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height()));
  if (x != frame.left() || y != frame.top()) window.move(x, y);  // move() places the frame
}

}  // namespace

void keepInsideScreen(QWidget& window) {
  // Shown but not framed yet, the window is being taken on by the window manager, which places it
  // itself: a move sent now may be dropped, or done after the later one, without a word. Its size
  // only, then; its place once it is framed.
  const bool managed = windowManagerRuns();
  bringInside(window, !window.isVisible() || frameKnown(window) || !managed);
  if (window.findChild<QObject*>(kFrameWatch, Qt::FindDirectChildrenOnly)) return;
  // A window hidden and shown again keeps the frame it had, but the window manager takes it on
  // anew and may drop the move just sent: it is watched as a new one is.
  if (frameKnown(window) && !(window.isVisible() && managed)) return;
  new FrameWatch(window);
}

void placeOver(QWidget& window, const QWidget* over) {
  if (!over || !over->isVisible() || over->isMinimized() || window.isVisible() ||
      window.testAttribute(Qt::WA_WState_Created)) {
    return;
  }
  if (!window.testAttribute(Qt::WA_Resized)) window.adjustSize();  // as its show would
  const QPoint centre = over->frameGeometry().center();
  QScreen* screen = QGuiApplication::screenAt(centre);
  if (!screen) screen = over->screen();
  if (!screen) return;
  // Inside the available area with room for a frame not known yet, so that once framed it need
  // not be moved (a move while the window manager takes the window on may be lost).
  const QRect area = screen->availableGeometry();
  const QMargins unframed(4, 40, 4, 4);
  const QSize room = area.size().shrunkBy(unframed);
  yieldMinimum(window, room);
  window.resize(window.size().boundedTo(room).expandedTo(window.minimumSize()));
  QRect place(QPoint(), window.size());
  place.moveCenter(centre);
  const QRect inner = area.marginsRemoved(unframed);
  const int x = std::clamp(place.left(), inner.left(), std::max(inner.left(), inner.right() + 1 - place.width()));
  const int y = std::clamp(place.top(), inner.top(), std::max(inner.top(), inner.bottom() + 1 - place.height()));
  window.move(x, y);
}

QSize roomOnScreen(const QWidget& window) {
  // Before the window manager has framed the window its frame is not known: room left for a
  // title bar and borders as tall as most window managers draw.
  const QMargins unframed(4, 40, 4, 4);
  const auto place = areaAndEdges(window);
  if (!place) return QSize();
  return place->first.size().shrunkBy(frameKnown(window) ? place->second : unframed);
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
