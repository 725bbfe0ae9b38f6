// SingleInstance: one reader per user and data folder. The first start listens on a local
// socket named after the user and a digest of the data folder's identity (a link to it or another
// spelling of it is the same folder: shell::instanceKey); a later start connects, hands
// over its word (possibly empty) and exits. The running instance then raises its window and looks
// the word up (the platform's stand-in for the application being activated or reopened).
//
// The word is what the user looks up, so the socket is trusted only inside a private folder of
// ours: $XDG_RUNTIME_DIR when it is one, else a folder of our own in the temporary folder
// (shell/instance_folder.h). Each side checks the other with SO_PEERCRED before a word goes
// either way: a start sends its word only to a listener of the same user, and the running
// instance reads nothing from a client of another user. A socket of another user, a listener or
// lock file that fails a check, or no private folder at all, is never waited on: claim() answers
// Role::failed at once and the program runs its own window without the socket.
//
// Wire format: the word as UTF-8, then a line feed; the running instance answers "ok\n" once it
// has taken it. A flock on a file beside the socket (shell/instance_lock.h) keeps two starts
// from both becoming the first.
#pragma once

#include <sys/types.h>

#include <QObject>
#include <QString>

#include <chrono>

class QLocalServer;

namespace tarnwick::app {

class SingleInstance final : public QObject {
  Q_OBJECT

 public:
  // `dataFolder`: the --data folder, or empty for the user's default storage. Chooses (and makes)
  // the private folder.
  explicit SingleInstance(const QString& dataFolder, QObject* parent = nullptr);
  // `peerUser`: the user a peer must run as, on either side; our own but in tests, which play a
  // peer of another user with it (the folder and the files in it are always checked against our
  // effective user).
  SingleInstance(const QString& dataFolder, uid_t peerUser, QObject* parent = nullptr);
  ~SingleInstance() override;

  // The socket's path for this user and data folder; empty when no private folder could be had.
  const QString& socketPath() const { return socketPath_; }

  enum class Role { first, handedOver, failed };
  // Hands `word` to a running instance (Role::handedOver), or starts listening (Role::first). A
  // running instance of ours that does not answer within `wait` counts as gone: this one takes
  // over. `wait` also bounds the wait for another start holding the lock.
  Role claim(const QString& word, std::chrono::milliseconds wait = std::chrono::seconds(10));

 Q_SIGNALS:
  // A later start arrived with its word (empty: just show the window).
  void activated(const QString& word);

 private:
  enum class HandOver { done, gone, refused };
  HandOver handOver(const QString& word, std::chrono::milliseconds wait);
  Role listen();
  void accept();

  uid_t peerUser_;
  QString socketPath_;
  QLocalServer* server_ = nullptr;
};

}  // namespace tarnwick::app
