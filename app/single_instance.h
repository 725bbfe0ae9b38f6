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
// Role::failed at once and the program runs its own window without the socket, holding the
// library's lock from then on, so that of starts made together only one opens a window (the
// others answer Role::busy).
//
// The running instance listens and answers on a thread of its own: a start is answered at once
// however long the UI thread is busy (a long article being laid out), and its word reaches the
// window when the UI thread takes it (activated() is emitted on the thread the object lives in).
//
// A start never opens a window on a library that another process holds (the library folder's
// lock, library::ProductFolderLock): a socket of ours that does not answer while the library is
// held is a running window that is stopped or stuck, never one that is gone, so its socket is
// left alone and claim() answers Role::busy; so it does when no private folder could be had and
// the library is held. The program then says why and exits instead of opening a window whose
// library would not load.
//
// Wire format: the word as UTF-8, then a line feed; the running instance answers "ok\n" once it
// has taken it. A flock on a file beside the socket (shell/instance_lock.h) keeps two starts
// from both becoming the first.
#pragma once

#include <sys/types.h>

#include <QObject>
#include <QString>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace tarnwick::library {
class ProductFolderLock;
}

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

  // The folder whose lock tells that another process has the library open (the folder of the
  // registry and history stores); unset: the start does not look.
  void setLibraryFolder(std::filesystem::path folder) { libraryFolder_ = std::move(folder); }

  enum class Role { first, handedOver, failed, busy };
  // Hands `word` to a running instance (Role::handedOver), or starts listening (Role::first). A
  // running instance of ours that does not answer within `wait` counts as gone, and this one takes
  // over, only while no other process holds the library; else Role::busy (problem() says why),
  // as when this start cannot listen or hand over (Role::failed) while the library is held. `wait`
  // also bounds the wait for another start holding the lock.
  Role claim(const QString& word, std::chrono::milliseconds wait = std::chrono::seconds(10));
  // Why claim() answered Role::busy, in a line for the user; empty otherwise.
  const std::string& problem() const { return problem_; }
  // Role::busy only: the word went to the running window, which did not answer (it is stopped):
  // it takes the word and shows it when it runs again.
  bool wordWaits() const { return wordWaits_; }

 Q_SIGNALS:
  // A later start arrived with its word (empty: just show the window).
  void activated(const QString& word);

 private:
  // sent: the word went into the connection but no answer came (a window that is stopped).
  enum class HandOver { done, sent, gone, refused };
  class Listener;
  HandOver handOver(const QString& word, std::chrono::milliseconds wait);
  Role listen();
  // Role::busy with `why` when another process holds the library, else `otherwise`.
  Role unlessLibraryHeld(Role otherwise, const char* why);
  // A start that runs without the socket: takes the library's lock for its window (Role::failed),
  // or Role::busy with `why` when another process holds it.
  Role withoutSocket(const char* why);

  uid_t peerUser_;
  QString socketPath_;
  std::filesystem::path libraryFolder_;
  std::string problem_;
  bool wordWaits_ = false;
  std::shared_ptr<library::ProductFolderLock> heldLibrary_;
  std::unique_ptr<Listener> listener_;
};

}  // namespace tarnwick::app
