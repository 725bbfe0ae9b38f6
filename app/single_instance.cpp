#include "app/single_instance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "library/product_folder.h"
#include "runtime/log.h"
#include "shell/instance_folder.h"
#include "shell/instance_lock.h"
#include "shell/peer_credentials.h"

namespace tarnwick::app {

namespace {

const runtime::Logger& log() {
  static const runtime::Logger& logger = *new runtime::Logger("org.tarnwick.app", "instance");
  return logger;
}

QString socketPathFor(const QString& dataFolder) {
  const shell::InstanceFolder choice = shell::chooseInstanceFolder(
      qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString(), QDir::tempPath().toStdString(), ::geteuid());
  if (!choice.refusal.empty()) log().notice("single-instance folder: {}", choice.refusal);
  if (choice.folder.empty()) return QString();
  // The folder's identity, not its spelling: a link to it or a relative path is the same folder.
  const std::string key = shell::instanceKey(dataFolder.toStdString());
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray::fromStdString(key), QCryptographicHash::Sha256).toHex().left(16);
  // The folder is the user's own (their runtime folder, or one named with their user number): the
  // name needs no more than the data folder's digest, and stays short for a deep folder.
  return QString::fromStdString(choice.folder.string()) +
         QStringLiteral("/tarnwick-%1.socket").arg(QString::fromLatin1(digest));
}

bool trusted(const QLocalSocket& socket, uid_t peerUser) {
  const std::optional<uid_t> peer = shell::peerUser(static_cast<int>(socket.socketDescriptor()));
  return peer && *peer == peerUser;
}

}  // namespace

// The listening socket and every connection it takes live on this thread, under its own event
// loop, from listen() to the instance's end.
class SingleInstance::Listener final : public QThread {
 public:
  Listener(SingleInstance& owner, QString path, uid_t peerUser)
      : owner_(owner), path_(std::move(path)), peerUser_(peerUser) {}
  ~Listener() override {
    quit();
    wait();
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Starts the thread and waits until it listens; the reason when it could not.
  std::optional<QString> listen() {
    std::future<std::optional<QString>> listening = listened_.get_future();
    start();
    std::optional<QString> problem = listening.get();
    if (problem) wait();
    return problem;
  }

 protected:
  void run() override {
    QLocalServer server;
    server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server.listen(path_)) {
      listened_.set_value(server.errorString());
      return;
    }
    QObject::connect(&server, &QLocalServer::newConnection, &server, [this, &server] { accept(server); });
    listened_.set_value(std::nullopt);
    exec();
    server.close();  // removes the socket file; the connections left go with the server
  }

 private:
  void accept(QLocalServer& server) {
    while (QLocalSocket* socket = server.nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      if (!trusted(*socket, peerUser_)) {
        log().error("a client of another user on {}: closed unread", path_.toStdString());
        socket->abort();
        socket->deleteLater();
        continue;
      }
      auto buffer = std::make_shared<QByteArray>();
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        if (buffer->size() > 64 * 1024) {  // not one of ours
          socket->abort();
          return;
        }
        const qsizetype end = buffer->indexOf('\n');
        if (end < 0) return;
        const QString word = QString::fromUtf8(buffer->left(end));
        buffer->clear();
        socket->write("ok\n");
        socket->flush();
        // The window takes the word on its own thread, whenever that thread is free.
        SingleInstance* owner = &owner_;
        QMetaObject::invokeMethod(owner, [owner, word] { Q_EMIT owner->activated(word); }, Qt::QueuedConnection);
      });
    }
  }

  SingleInstance& owner_;
  const QString path_;
  const uid_t peerUser_;
  std::promise<std::optional<QString>> listened_;
};

SingleInstance::SingleInstance(const QString& dataFolder, QObject* parent) : SingleInstance(dataFolder, ::geteuid(), parent) {}

SingleInstance::SingleInstance(const QString& dataFolder, uid_t peerUser, QObject* parent)
    : QObject(parent), peerUser_(peerUser), socketPath_(socketPathFor(dataFolder)) {}

SingleInstance::~SingleInstance() = default;  // the listener's thread ends, its socket file goes

SingleInstance::Role SingleInstance::unlessLibraryHeld(Role otherwise, const char* why) {
  if (libraryFolder_.empty() || !library::ProductFolderLock::heldElsewhere(libraryFolder_)) return otherwise;
  problem_ = std::string(why) + "; another process has the library in " + libraryFolder_.string() + " open";
  log().error("{}: no window is opened", problem_);
  return Role::busy;
}

SingleInstance::Role SingleInstance::withoutSocket(const char* why) {
  // No socket orders the starts made together: the library's own lock does. Taken here and held
  // for the window, whose stores take it again in this process; the starts that come second say
  // why and open no window on a library that would not load.
  if (!libraryFolder_.empty()) {
    try {
      std::error_code ignored;
      std::filesystem::create_directories(libraryFolder_, ignored);
      heldLibrary_ = library::ProductFolderLock::acquire(libraryFolder_);
    } catch (const library::ProductFolderInUse&) {
      problem_ = std::string(why) + "; another process has the library in " + libraryFolder_.string() + " open";
      log().error("{}: no window is opened", problem_);
      return Role::busy;
    } catch (const std::exception& error) {
      log().error("the library's lock: {}", error.what());  // the window says what the stores meet
    }
  }
  return Role::failed;
}

SingleInstance::Role SingleInstance::claim(const QString& word, std::chrono::milliseconds wait) {
  if (socketPath_.isEmpty()) {
    log().error("no private folder for the single-instance socket");
    return withoutSocket("the running window cannot be reached: there is no private folder for its socket");
  }
  const shell::InstanceLock lock((socketPath_ + QStringLiteral(".lock")).toStdString(), ::geteuid(), wait);
  if (lock.state() != shell::InstanceLock::State::held) {
    log().error("cannot take the instance lock: {}", lock.problem());
    return withoutSocket("the running window cannot be reached: its lock could not be taken");
  }
  switch (shell::checkSocketEntry(socketPath_.toStdString(), ::geteuid())) {
    case shell::SocketEntry::foreign:
      log().error("{} belongs to another user: ignored", socketPath_.toStdString());
      return withoutSocket("the running window cannot be reached: its socket belongs to another user");
    case shell::SocketEntry::ours:
      switch (const HandOver handed = handOver(word, wait)) {
        case HandOver::done: return Role::handedOver;
        case HandOver::refused:
          return withoutSocket("the running window cannot be reached: it runs as another user");
        case HandOver::sent:
        case HandOver::gone:
          // Not gone while it still holds the library: stopped or stuck, its socket stays, and a
          // word it was sent waits there: the window takes it when it runs again.
          wordWaits_ = handed == HandOver::sent;
          if (unlessLibraryHeld(Role::first, wordWaits_ ? "the running window did not answer; the word was handed over "
                                                          "and shows when the window runs again"
                                                        : "the running window is busy and did not answer") ==
              Role::busy) {
            return Role::busy;
          }
          wordWaits_ = false;
          log().error("the running instance did not answer; this one takes over");
          return listen();
      }
      break;
    case shell::SocketEntry::missing:
    case shell::SocketEntry::replaceable: break;
  }
  // No window of ours answers here; a library held by another process would not load in one.
  if (unlessLibraryHeld(Role::first, "the library is in use") == Role::busy) return Role::busy;
  return listen();
}

SingleInstance::HandOver SingleInstance::handOver(const QString& word, std::chrono::milliseconds wait) {
  QLocalSocket socket;
  socket.connectToServer(socketPath_);
  if (!socket.waitForConnected(static_cast<int>(wait.count()))) return HandOver::gone;
  if (!trusted(socket, peerUser_)) {
    log().error("the listener on {} runs as another user: no word is sent", socketPath_.toStdString());
    socket.abort();
    return HandOver::refused;
  }
  const QByteArray line = word.toUtf8().replace('\n', ' ') + '\n';
  socket.write(line);
  // Written whole into the connection: it waits there for a listener that does not read now.
  bool sent = socket.waitForBytesWritten(static_cast<int>(wait.count())) || socket.bytesToWrite() == 0;
  bool answered = false;
  while (!answered && socket.waitForReadyRead(static_cast<int>(wait.count()))) {
    answered = socket.readAll().contains("ok\n");
  }
  sent = sent && socket.bytesToWrite() == 0;
  if (answered) return HandOver::done;
  return sent ? HandOver::sent : HandOver::gone;
}

SingleInstance::Role SingleInstance::listen() {
  QLocalServer::removeServer(socketPath_);  // a socket left by an instance that died
  auto listener = std::make_unique<Listener>(*this, socketPath_, peerUser_);
  if (const std::optional<QString> problem = listener->listen()) {
    log().error("cannot listen on {}: {}", socketPath_.toStdString(), problem->toStdString());
    return Role::failed;
  }
  listener_ = std::move(listener);
  return Role::first;
}

}  // namespace tarnwick::app
