// ReaderStatePage: what a pane host (the library and indexing panes, the Backup tab) shows while
// the reader is not active — "Loading dictionaries…", or, after a failed start, the lifecycle's
// message as it stands and "Retry", which activates the reader again (the failed session is
// loaded anew). follow() reads the coordinator's phase; the host calls it whenever the
// lifecycle changes.
//
// Object names: "reader.state.message", "reader.state.retry".
#pragma once

#include <QWidget>

#include <memory>
#include <string>

class QLabel;
class QPushButton;

namespace tarnwick::session {
class ReaderCoordinator;
}

namespace tarnwick::ui {

class ReaderStatePage final : public QWidget {
  Q_OBJECT
 public:
  ReaderStatePage(std::shared_ptr<session::ReaderCoordinator> coordinator, QWidget* parent = nullptr);

  // Shows the coordinator's phase in `locale` (empty: the process's language).
  void follow(const std::string& locale);
  bool showsFailure() const;
  QLabel* message() const { return message_; }
  QPushButton* retry() const { return retry_; }

 private:
  std::shared_ptr<session::ReaderCoordinator> coordinator_;
  QLabel* message_;
  QPushButton* retry_;
};

}  // namespace tarnwick::ui
