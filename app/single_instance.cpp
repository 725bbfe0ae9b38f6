#include "app/single_instance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include "runtime/log.h"

namespace tarnwick::app {

namespace {

const runtime::Logger& log() {
  static const runtime::Logger logger("org.tarnwick.app", "instance");
  return logger;
}

QString runtimeFolder() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QFileInfo(QString::fromLocal8Bit(runtime)).isDir()) return QString::fromLocal8Bit(runtime);
  return QDir::tempPath();
}

QString socketPathFor(const QString& dataFolder) {
  const QString folder = dataFolder.isEmpty() ? QString() : QFileInfo(dataFolder).absoluteFilePath();
  const QByteArray digest = QCryptographicHash::hash(QDir::cleanPath(folder).toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
  return runtimeFolder() + QStringLiteral("/tarnwick-%1-%2.socket").arg(::getuid()).arg(QString::fromLatin1(digest));
}

}  // namespace

SingleInstance::SingleInstance(const QString& dataFolder, QObject* parent)
    : QObject(parent), socketPath_(socketPathFor(dataFolder)) {}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();  // removes the socket file
}

SingleInstance::Role SingleInstance::claim(const QString& word, std::chrono::milliseconds wait) {
  lock_ = std::make_unique<QLockFile>(socketPath_ + QStringLiteral(".lock"));
  lock_->setStaleLockTime(0);
  if (!lock_->tryLock(static_cast<int>(wait.count()))) {
    log().error("cannot take the instance lock {}", lock_->fileName().toStdString());
    return Role::failed;
  }
  {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (socket.waitForConnected(static_cast<int>(wait.count()))) {
      socket.write(word.toUtf8().replace('\n', ' ') + '\n');
      socket.flush();
      bool answered = false;
      while (!answered && socket.waitForReadyRead(static_cast<int>(wait.count()))) {
        answered = socket.readAll().contains("ok\n");
      }
      if (answered) {
        lock_->unlock();
        return Role::handedOver;
      }
      log().error("the running instance did not answer; this one takes over");
    }
  }
  QLocalServer::removeServer(socketPath_);  // a socket left by an instance that died
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(socketPath_)) {
    log().error("cannot listen on {}: {}", socketPath_.toStdString(), server_->errorString().toStdString());
    delete server_;
    server_ = nullptr;
    lock_->unlock();
    return Role::failed;
  }
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
  lock_->unlock();
  return Role::first;
}

void SingleInstance::accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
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
