#include "app/single_instance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <string>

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
  return QString::fromStdString(choice.folder.string()) +
         QStringLiteral("/tarnwick-%1-%2.socket").arg(::geteuid()).arg(QString::fromLatin1(digest));
}

bool trusted(const QLocalSocket& socket, uid_t peerUser) {
  const std::optional<uid_t> peer = shell::peerUser(static_cast<int>(socket.socketDescriptor()));
  return peer && *peer == peerUser;
}

}  // namespace

SingleInstance::SingleInstance(const QString& dataFolder, QObject* parent) : SingleInstance(dataFolder, ::geteuid(), parent) {}

SingleInstance::SingleInstance(const QString& dataFolder, uid_t peerUser, QObject* parent)
    : QObject(parent), peerUser_(peerUser), socketPath_(socketPathFor(dataFolder)) {}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();  // removes the socket file
}

SingleInstance::Role SingleInstance::claim(const QString& word, std::chrono::milliseconds wait) {
  if (socketPath_.isEmpty()) {
    log().error("no private folder for the single-instance socket");
    return Role::failed;
  }
  const shell::InstanceLock lock((socketPath_ + QStringLiteral(".lock")).toStdString(), ::geteuid(), wait);
  if (lock.state() != shell::InstanceLock::State::held) {
    log().error("cannot take the instance lock: {}", lock.problem());
    return Role::failed;
  }
  switch (shell::checkSocketEntry(socketPath_.toStdString(), ::geteuid())) {
    case shell::SocketEntry::foreign:
      log().error("{} belongs to another user: ignored", socketPath_.toStdString());
      return Role::failed;
    case shell::SocketEntry::ours:
      switch (handOver(word, wait)) {
        case HandOver::done: return Role::handedOver;
        case HandOver::refused: return Role::failed;
        case HandOver::gone: break;
      }
      break;
    case shell::SocketEntry::missing:
    case shell::SocketEntry::replaceable: break;
  }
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
  socket.write(word.toUtf8().replace('\n', ' ') + '\n');
  socket.flush();
  bool answered = false;
  while (!answered && socket.waitForReadyRead(static_cast<int>(wait.count()))) {
    answered = socket.readAll().contains("ok\n");
  }
  if (answered) return HandOver::done;
  log().error("the running instance did not answer; this one takes over");
  return HandOver::gone;
}

SingleInstance::Role SingleInstance::listen() {
  QLocalServer::removeServer(socketPath_);  // a socket left by an instance that died
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(socketPath_)) {
    log().error("cannot listen on {}: {}", socketPath_.toStdString(), server_->errorString().toStdString());
    delete server_;
    server_ = nullptr;
    return Role::failed;
  }
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
  return Role::first;
}

void SingleInstance::accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!trusted(*socket, peerUser_)) {
      log().error("a client of another user on {}: closed unread", socketPath_.toStdString());
      socket->abort();
      socket->deleteLater();
      continue;
    }
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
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
      Q_EMIT activated(word);
    });
  }
}

}  // namespace tarnwick::app
