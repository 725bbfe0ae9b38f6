// SingleInstance: one reader per user and data folder. The first start listens on a local
// socket in $XDG_RUNTIME_DIR (else the temporary folder), named after the user and a digest of
// the data folder; a later start connects, hands over its word (possibly empty) and exits. The
// running instance then raises its window and looks the word up (the platform's stand-in for
// the application being activated or reopened).
//
// Wire format: the word as UTF-8, then a line feed; the running instance answers "ok\n" once it
// has taken it. A lock file beside the socket keeps two starts from both becoming the first.
#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QLocalServer;
class QLockFile;

namespace tarnwick::app {

class SingleInstance final : public QObject {
  Q_OBJECT

 public:
  // `dataFolder`: the --data folder, or empty for the user's default storage.
  explicit SingleInstance(const QString& dataFolder, QObject* parent = nullptr);
  ~SingleInstance() override;

  // The socket's path for this user and data folder.
  const QString& socketPath() const { return socketPath_; }

  enum class Role { first, handedOver, failed };
  // Hands `word` to a running instance (Role::handedOver), or starts listening (Role::first). A
  // running instance that does not answer within `wait` counts as gone: this one takes over.
  Role claim(const QString& word, std::chrono::milliseconds wait = std::chrono::seconds(10));

 Q_SIGNALS:
  // A later start arrived with its word (empty: just show the window).
  void activated(const QString& word);

 private:
  void accept();

  QString socketPath_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
};

}  // namespace tarnwick::app
