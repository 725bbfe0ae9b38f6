// ReaderRootHost: the reader window's content. It watches the reader coordinator's lifecycle and
// shows the root view of the current session's look-up view model (a ReaderRootView), or an
// empty page while the state carries no session. Each time it comes on screen it activates the
// reader (ensure a session, send `activate`: nothing while it is active, a new load after a
// failed start), so showing the window is enough to bring the reader up; the application does
// not activate it for the window. The root view gets the host's actions for selected text (the
// coordinator's interop) and its icon style, followed as the host changes it.
//
// It hands the coordinator's icon style (`iconStyle()`, set by the host through the facade) to
// the views (IconStyle), now and on every change.
//
// The interface locale given to setInterfaceLocale() is handed to every session's view model
// (the language of the reader's own texts).
#pragma once

#include <QWidget>

#include <memory>
#include <string>

namespace tarnwick::session {
class ReaderCoordinator;
}

class QStackedLayout;

namespace tarnwick::ui {

class ReaderRootView;

class ReaderRootHost final : public QWidget {
  Q_OBJECT

 public:
  explicit ReaderRootHost(std::shared_ptr<session::ReaderCoordinator> coordinator, QWidget* parent = nullptr);
  ~ReaderRootHost() override;

  // The view of the current session; null while there is none.
  ReaderRootView* rootView() const { return view_; }
  void setInterfaceLocale(std::string locale);

 Q_SIGNALS:
  // A new session's root view is shown (or none: null).
  void rootViewChanged(ReaderRootView* view);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void follow();
  void fitToScreen(QWidget& view);

  std::shared_ptr<session::ReaderCoordinator> coordinator_;
  QStackedLayout* stack_;
  QWidget* empty_;
  ReaderRootView* view_ = nullptr;
  std::string locale_;
};

}  // namespace tarnwick::ui
