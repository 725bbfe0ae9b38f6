// The single-instance socket: its place (a private folder of our own), replacing what a dead
// instance left, and what a start does beside a socket, a listener or a lock it must not trust.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QStringList>
#include <QSysInfo>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/single_instance.h"
#include "library/product_folder.h"
#include "qt_test_support.h"
#include "shell/instance_folder.h"
#include "temp_dir.h"

namespace tarnwick::app {
namespace {

using namespace std::chrono_literals;
using testing::waitFor;

constexpr uid_t kOtherUser = 4242;

// Sets an environment variable (nothing: unsets it) and restores it at the end of the scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name), saved_(qgetenv(name)) {
    set(value ? std::optional(QByteArray::fromStdString(*value)) : std::nullopt);
  }
  ~ScopedVariable() { set(saved_.isNull() ? std::nullopt : std::optional(saved_)); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  void set(const std::optional<QByteArray>& value) {
    if (value) {
      qputenv(name_, *value);
    } else {
      qunsetenv(name_);
    }
  }
  const char* name_;
  QByteArray saved_;
};

// A foreign listener: takes every connection and keeps whatever it is sent.
struct Listener {
  QLocalServer server;
  QList<QLocalSocket*> connections;
  QByteArray received;

  explicit Listener(const QString& path) {
    QLocalServer::removeServer(path);
    EXPECT_TRUE(server.listen(path)) << server.errorString().toStdString();
    QObject::connect(&server, &QLocalServer::newConnection, [this] {
      while (QLocalSocket* socket = server.nextPendingConnection()) {
        connections << socket;
        QObject::connect(socket, &QLocalSocket::readyRead, [this, socket] { received += socket->readAll(); });
      }
    });
  }
};

TEST(SingleInstance, TheSocketIsPerDataFolderAndOneLeftByADeadInstanceIsReplaced) {
  tarnwick::testing::TempDir dir;
  const QString a = QString::fromStdString((dir / "a").string());
  const QString b = QString::fromStdString((dir / "b").string());
  EXPECT_NE(SingleInstance(a).socketPath(), SingleInstance(b).socketPath());
  EXPECT_EQ(SingleInstance(a).socketPath(), SingleInstance(a + "/").socketPath()) << "the same folder";
  EXPECT_TRUE(SingleInstance(a).socketPath().startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR")));

  // What a killed instance leaves: a socket file nobody listens on.
  SingleInstance first(a);
  {
    QFile stale(first.socketPath());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  }
  ASSERT_EQ(first.claim(QString(), std::chrono::milliseconds(2000)), SingleInstance::Role::first);
  EXPECT_FALSE(QFileInfo(first.socketPath()).isFile()) << "the stale file was replaced by the socket";
}

// A deep temporary folder (a long $TMPDIR, so a long runtime folder under it) still holds the
// socket: a runtime folder of 74 bytes takes it, a longer one gives way to a folder of our own, and
// a start claims the first window either way.
TEST(SingleInstance, ADeepRuntimeFolderStillHoldsTheSocket) {
  tarnwick::testing::TempDir dir;
  const std::size_t room = shell::kLongestSocketPath - 1 - shell::kLongestSocketName;
  const std::string base = (dir / "r").string();
  ASSERT_LT(base.size(), room) << "TMPDIR itself is too deep for this case";
  for (const std::size_t length : {room, room + 1}) {
    const std::filesystem::path runtime = base + std::string(length - base.size(), 'r');
    SCOPED_TRACE(runtime.string());
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const ScopedVariable runtimeFolder("XDG_RUNTIME_DIR", runtime.string());
    SingleInstance instance(QString::fromStdString((dir / "data").string()));
    EXPECT_LE(instance.socketPath().toLocal8Bit().size(), static_cast<qsizetype>(shell::kLongestSocketPath));
    EXPECT_EQ(QFileInfo(instance.socketPath()).absolutePath().toStdString() == runtime.string(), length == room);
    EXPECT_EQ(instance.claim(QString(), 20s), SingleInstance::Role::first);
  }
}

// The program started beside a listening socket another user made: it connects to nothing,
// sends nothing and runs its own window.
TEST(SingleInstance, AStartBesideAnotherUsersSocketSendsNothingAndRunsItsOwnWindow) {
  tarnwick::testing::TempDir dir;
  const QString data = QString::fromStdString((dir / "data").string());
  std::filesystem::create_directories(dir / "data");  // as the program makes it before naming its socket
  Listener foreign(SingleInstance(data).socketPath());
  ASSERT_EQ(::chown(foreign.server.fullServerName().toLocal8Bit().constData(), kOtherUser, kOtherUser), 0);

  QProcess start;
  QByteArray log;
  QObject::connect(&start, &QProcess::readyReadStandardError, [&] { log += start.readAllStandardError(); });
  start.start(TARNWICK_BINARY, {"--data", data, "secretword"});
  ASSERT_TRUE(waitFor([&] { return log.contains("running without the single-instance socket") || start.state() == QProcess::NotRunning; }))
      << log.toStdString();
  EXPECT_EQ(start.state(), QProcess::Running) << "the start did not hand over and exit";
  EXPECT_TRUE(log.contains("running without the single-instance socket")) << log.toStdString();
  start.terminate();
  ASSERT_TRUE(waitFor([&] { return start.state() == QProcess::NotRunning; }));
  EXPECT_EQ(start.exitCode(), 0) << log.toStdString();
  EXPECT_TRUE(foreign.connections.isEmpty()) << "connected to another user's socket";
  EXPECT_EQ(foreign.received, QByteArray());
  EXPECT_TRUE(QFileInfo::exists(foreign.server.fullServerName())) << "another user's socket is not removed";
}

// The program started with `home` as its HOME and no --data, in `runtime` as its private runtime
// folder; its log gathered in `log`.
struct Start {
  QProcess process;
  QByteArray log;

  Start(const std::filesystem::path& home, const std::filesystem::path& runtime, const QString& word) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("XDG_DATA_HOME");
    environment.remove("XDG_CONFIG_HOME");
    environment.insert("HOME", QString::fromStdString(home.string()));
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
    process.setProcessEnvironment(environment);
    QObject::connect(&process, &QProcess::readyReadStandardError, [this] { log += process.readAllStandardError(); });
    process.start(TARNWICK_BINARY, {word});
  }
  ~Start() {
    process.terminate();
    if (!waitFor([&] { return process.state() == QProcess::NotRunning; })) process.kill();
    process.waitForFinished();
  }
  Start(const Start&) = delete;
  Start& operator=(const Start&) = delete;
};

// Two profiles of one user (two homes, no --data) are two windows; a second start of the same
// profile hands its word to the first window and says so.
TEST(SingleInstance, EachHomeOfTheUserGetsItsOwnWindow) {
  tarnwick::testing::TempDir dir;
  const std::filesystem::path runtime = dir / "run";
  std::filesystem::create_directories(runtime);
  ::chmod(runtime.c_str(), 0700);
  const auto sockets = [&] {
    return QDir(QString::fromStdString(runtime.string())).entryList({"*.socket"}, QDir::System).size();
  };
  Start first(dir / "a", runtime, "first");
  ASSERT_TRUE(waitFor([&] { return sockets() == 1 || first.process.state() == QProcess::NotRunning; }))
      << first.log.toStdString();
  ASSERT_EQ(sockets(), 1) << first.log.toStdString();

  Start other(dir / "b", runtime, "other");
  ASSERT_TRUE(waitFor([&] { return sockets() == 2 || other.process.state() == QProcess::NotRunning; }))
      << other.log.toStdString();
  EXPECT_EQ(other.process.state(), QProcess::Running) << "handed to the other home's window: " << other.log.toStdString();
  EXPECT_EQ(sockets(), 2);

  Start same(dir / "a", runtime, "again");
  ASSERT_TRUE(waitFor([&] { return same.process.state() == QProcess::NotRunning; })) << same.log.toStdString();
  EXPECT_EQ(same.process.exitCode(), 0) << same.log.toStdString();
  EXPECT_TRUE(same.log.contains("takes this start")) << same.log.toStdString();
  EXPECT_EQ(first.process.state(), QProcess::Running);
}

// A listener in our own folder that runs as another user (played by expecting another user):
// the start sends it no word, does not wait for it and runs its own window.
TEST(SingleInstance, AListenerOfAnotherUserIsSentNoWord) {
  tarnwick::testing::TempDir dir;
  const QString data = QString::fromStdString((dir / "data").string());
  SingleInstance start(data, kOtherUser);
  Listener listener(start.socketPath());

  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(start.claim("secretword", 20s), SingleInstance::Role::failed);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 20s) << "the listener was waited on";
  ASSERT_TRUE(waitFor([&] {
    return !listener.connections.isEmpty() && listener.connections.front()->state() == QLocalSocket::UnconnectedState;
  })) << "the start connected and hung up";
  EXPECT_EQ(listener.received, QByteArray());
  EXPECT_TRUE(QFileInfo::exists(start.socketPath())) << "the listener's socket stays";
}

// The running instance reads nothing from a client of another user (played the same way) and
// answers it nothing.
TEST(SingleInstance, AClientOfAnotherUserIsNeitherReadNorAnswered) {
  tarnwick::testing::TempDir dir;
  SingleInstance running(QString::fromStdString((dir / "data").string()), kOtherUser);
  ASSERT_EQ(running.claim(QString(), 20s), SingleInstance::Role::first);
  QSignalSpy activated(&running, &SingleInstance::activated);

  QLocalSocket client;
  QByteArray answer;
  QObject::connect(&client, &QLocalSocket::readyRead, [&] { answer += client.readAll(); });
  client.connectToServer(running.socketPath());
  ASSERT_TRUE(client.waitForConnected(20000));
  client.write("secretword\n");
  ASSERT_TRUE(waitFor([&] { return client.state() == QLocalSocket::UnconnectedState; })) << "closed by the running instance";
  EXPECT_EQ(activated.count(), 0);
  EXPECT_EQ(answer, QByteArray());
}

// A lock file naming a live process (what the lock of an older build, or a stranger, leaves) does
// not hold the start back: only a live lock does.
TEST(SingleInstance, ALockFileNamingALiveProcessDoesNotHoldTheStartBack) {
  tarnwick::testing::TempDir dir;
  QProcess live;
  live.start("sleep", {"infinity"});
  ASSERT_TRUE(live.waitForStarted());
  SingleInstance instance(QString::fromStdString((dir / "data").string()));
  {
    QFile lock(instance.socketPath() + ".lock");
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // What a lock file of Qt's holds: process id and name, host, machine and boot.
    lock.write(QByteArray::number(live.processId()) + "\nsleep\n" + QSysInfo::machineHostName().toUtf8() + "\n" +
               QSysInfo::machineUniqueId() + "\n" + QSysInfo::bootUniqueId() + "\n");
  }
  EXPECT_EQ(instance.claim(QString(), 20s), SingleInstance::Role::first);
  live.kill();
  live.waitForFinished();
}

// Without a private runtime folder the socket goes to a private folder of our own in the
// temporary folder, never into a folder others can write to.
TEST(SingleInstance, WithoutAPrivateRuntimeFolderTheSocketGoesToAFolderOfOurOwn) {
  tarnwick::testing::TempDir dir;
  const std::filesystem::path open = dir / "open";
  std::filesystem::create_directories(open);
  ::chmod(open.c_str(), 0777);
  const ScopedVariable temp("TMPDIR", dir.path().string());
  const QString ownFolder = QString::fromStdString((dir / ("tarnwick-" + std::to_string(::geteuid()))).string());
  for (const std::optional<std::string>& runtime : {std::optional<std::string>(), std::optional(open.string())}) {
    SCOPED_TRACE(runtime.value_or("unset"));
    const ScopedVariable runtimeFolder("XDG_RUNTIME_DIR", runtime);
    SingleInstance instance(QString::fromStdString((dir / "data").string()));
    EXPECT_EQ(QFileInfo(instance.socketPath()).absolutePath().toStdString(), ownFolder.toStdString());
    struct stat status {};
    ASSERT_EQ(::lstat(ownFolder.toLocal8Bit().constData(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(instance.claim(QString(), 20s), SingleInstance::Role::first);
  }
}

// Another process holding the library folder's lock (flock(2) on its lock file, as the reader's
// stores take it), until the end of the scope.
class LibraryHolder {
 public:
  explicit LibraryHolder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const std::string lock = (folder / std::string(library::kProductLockFileName)).string();
    holder_.start("flock", {QString::fromStdString(lock), "sleep", "infinity"});
    EXPECT_TRUE(holder_.waitForStarted());
    EXPECT_TRUE(waitFor([&] { return library::ProductFolderLock::heldElsewhere(folder); })) << "not held";
  }
  ~LibraryHolder() {
    holder_.kill();
    holder_.waitForFinished();
  }
  LibraryHolder(const LibraryHolder&) = delete;
  LibraryHolder& operator=(const LibraryHolder&) = delete;

 private:
  QProcess holder_;
};

// A start that cannot hand its word over never takes over from, nor opens a window beside, a
// process that holds the library: a socket of ours that does not answer (a window stopped or
// stuck) keeps its socket, and without a private folder (ours made first by another user) the
// start is told why. With the library free, both go on as before.
TEST(SingleInstance, AStartThatCannotHandOverOpensNoWindowOnAHeldLibrary) {
  enum class Socket { silentListener, noPrivateFolder };
  struct Case {
    const char* name;
    Socket socket;
    bool held;
    SingleInstance::Role role;
  };
  const Case cases[] = {
      {"a listener that does not answer, the library held", Socket::silentListener, true, SingleInstance::Role::busy},
      {"a listener that does not answer, the library free", Socket::silentListener, false, SingleInstance::Role::first},
      {"no private folder, the library held", Socket::noPrivateFolder, true, SingleInstance::Role::busy},
      {"no private folder, the library free", Socket::noPrivateFolder, false, SingleInstance::Role::failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tarnwick::testing::TempDir dir;
    const std::filesystem::path library = dir / "data" / "library";
    std::filesystem::create_directories(library);
    std::optional<ScopedVariable> temp, runtime;
    if (c.socket == Socket::noPrivateFolder) {
      // XDG_RUNTIME_DIR unset, and our folder in the temporary folder made first by another user.
      temp.emplace("TMPDIR", dir.path().string());
      runtime.emplace("XDG_RUNTIME_DIR", std::nullopt);
      const std::filesystem::path taken = dir / ("tarnwick-" + std::to_string(::geteuid()));
      std::filesystem::create_directories(taken);
      ::chmod(taken.c_str(), 0700);
      ASSERT_EQ(::chown(taken.c_str(), kOtherUser, kOtherUser), 0);
    }
    SingleInstance start(QString::fromStdString((dir / "data").string()));
    start.setLibraryFolder(library);
    std::optional<Listener> silent;
    if (c.socket == Socket::silentListener) silent.emplace(start.socketPath());
    std::optional<LibraryHolder> holder;
    if (c.held) holder.emplace(library);

    EXPECT_EQ(start.claim("word", 300ms), c.role);
    EXPECT_EQ(start.problem().empty(), c.role != SingleInstance::Role::busy) << start.problem();
    // A stopped window's word waits in its socket: the start says so rather than "try again".
    EXPECT_EQ(start.wordWaits(), silent && c.held);
    if (silent && c.held) {
      EXPECT_TRUE(QFileInfo::exists(silent->server.fullServerName())) << "the running window's socket stays";
      EXPECT_TRUE(waitFor([&] { return silent->received == "word\n"; })) << "the word went to the running window";
    }
    if (c.role == SingleInstance::Role::failed) {
      // Without a socket the start holds the library for its window: a start made at the same
      // time finds it held and opens no second window.
      const QString lock = QString::fromStdString((library / std::string(library::kProductLockFileName)).string());
      EXPECT_EQ(QProcess::execute("flock", {"-n", lock, "true"}), 1) << "the library is not held";
    }
  }
}

// A start from a desktop launcher (no terminal to read) that cannot open says why in a dialog.
TEST(SingleInstance, AStartFromALauncherThatCannotOpenSaysWhyInADialog) {
  tarnwick::testing::TempDir dir;
  const std::filesystem::path data = dir / "data";
  std::filesystem::create_directories(data / "library");
  const std::filesystem::path taken = dir / ("tarnwick-" + std::to_string(::geteuid()));
  std::filesystem::create_directories(taken);
  ::chmod(taken.c_str(), 0700);
  ASSERT_EQ(::chown(taken.c_str(), kOtherUser, kOtherUser), 0);
  LibraryHolder holder(data / "library");
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("TMPDIR", QString::fromStdString(dir.path().string()));
  environment.remove("XDG_RUNTIME_DIR");
  environment.insert("DESKTOP_STARTUP_ID", "launcher-test_TIME0");
  QProcess start;
  start.setProcessEnvironment(environment);
  QByteArray log;
  QObject::connect(&start, &QProcess::readyReadStandardError, [&] { log += start.readAllStandardError(); });
  start.start(TARNWICK_BINARY, {"--data", QString::fromStdString(data.string()), "word"});
  EXPECT_TRUE(waitFor([&] { return log.contains("shown in a dialog") || start.state() == QProcess::NotRunning; }))
      << log.toStdString();
  EXPECT_TRUE(log.contains("another process has the library")) << log.toStdString();
  EXPECT_EQ(start.state(), QProcess::Running) << "no dialog: " << log.toStdString();
  start.kill();
  start.waitForFinished();
}

// A window whose UI thread is held (a long article being laid out; here a test build's
// --busy-for-test) still takes a later start's word: that start hands it over and exits, and the
// busy window keeps its socket, instead of a second window opening on a library in use.
TEST(SingleInstance, AWindowWhoseUIThreadIsBusyStillTakesTheWord) {
  tarnwick::testing::TempDir dir;
  const QString data = QString::fromStdString((dir / "data").string());
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("TARNWICK_TEST_HOOKS", "1");
  QProcess busy;
  busy.setProcessEnvironment(environment);
  busy.start(TARNWICK_BINARY, {"--data", data, "--busy-for-test", "house"});
  QByteArray busyLog;
  ASSERT_TRUE(waitFor([&] {
    busyLog += busy.readAllStandardError();
    return busyLog.contains("busy for the test") || busy.state() == QProcess::NotRunning;
  })) << busyLog.toStdString();
  ASSERT_EQ(busy.state(), QProcess::Running) << busyLog.toStdString();

  for (const char* word : {"tree", "leaf"}) {
    SCOPED_TRACE(word);
    QProcess second;
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(TARNWICK_BINARY, {"--data", data, word});
    QByteArray log;
    const bool ended = waitFor([&] {
      log += second.readAll();
      return second.state() == QProcess::NotRunning;
    }, 30s);
    if (!ended) {
      second.terminate();
      second.waitForFinished(20000);
    }
    log += second.readAll();
    EXPECT_TRUE(ended) << "a second window: " << log.toStdString();
    EXPECT_EQ(second.exitCode(), 0) << log.toStdString();
    EXPECT_TRUE(log.contains("takes this start")) << log.toStdString();
    EXPECT_FALSE(log.contains("takes over")) << log.toStdString();
    EXPECT_EQ(busy.state(), QProcess::Running);
  }
  busy.kill();
  busy.waitForFinished();
}

// One data folder however a start names it: a second start through a link to the open folder, a
// relative spelling of it, a link and a trailing slash, or ".." after a link (taken as the file
// system takes it: the parent of the link's target, not the folder the link lies in) hands its
// word to the running window and exits, instead of opening a window of its own on a library that
// is in use or an empty one in a folder it makes.
TEST(SingleInstance, EverySpellingOfTheOpenFolderHandsTheWordToTheRunningWindow) {
  tarnwick::testing::TempDir dir;
  const std::filesystem::path data = dir / "data";
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(dir / "work");
  std::filesystem::create_directory_symlink(data, dir / "link");
  std::filesystem::create_directories(dir / "elsewhere");
  std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "work" / "up");  // up/.. is dir
  const auto program = [&](const QStringList& arguments, const std::filesystem::path& workingFolder) {
    auto process = std::make_unique<QProcess>();
    process->setWorkingDirectory(QString::fromStdString(workingFolder.string()));
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(TARNWICK_BINARY, arguments);
    process->waitForStarted();
    return process;
  };
  auto first = program({"--data", QString::fromStdString(data.string()), "house"}, dir.path());
  QByteArray firstLog;
  ASSERT_TRUE(waitFor([&] {
    firstLog += first->readAll();
    return firstLog.contains("started: the event loop runs") || first->state() == QProcess::NotRunning;
  })) << firstLog.toStdString();
  ASSERT_EQ(first->state(), QProcess::Running) << firstLog.toStdString();

  struct Spelling {
    const char* name;
    QString folder;
    std::filesystem::path workingFolder;
  };
  const Spelling spellings[] = {
      {"a link", QString::fromStdString((dir / "link").string()), dir.path()},
      {"relative", QStringLiteral("../data"), dir / "work"},
      {"relative through a link and a slash", QStringLiteral("link/"), dir.path()},
      {"up a link", QStringLiteral("up/../data"), dir / "work"},
  };
  for (const Spelling& s : spellings) {
    SCOPED_TRACE(s.name);
    auto second = program({"--data", s.folder, "tree"}, s.workingFolder);
    QByteArray log;
    const bool ended = waitFor([&] {
      log += second->readAll();
      return second->state() == QProcess::NotRunning;
    }, 30s);
    if (!ended) {
      second->terminate();
      second->waitForFinished(20000);
    }
    log += second->readAll();
    EXPECT_TRUE(ended) << "a second window: " << log.toStdString();
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit) << log.toStdString();
    EXPECT_EQ(second->exitCode(), 0) << log.toStdString();
    EXPECT_TRUE(log.contains("takes this start")) << log.toStdString();
    EXPECT_EQ(first->state(), QProcess::Running);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "work" / "data")) << "a stray folder";
  first->terminate();
  ASSERT_TRUE(waitFor([&] { return first->state() == QProcess::NotRunning; }, 30s));
  EXPECT_EQ(first->exitCode(), 0) << (firstLog + first->readAll()).toStdString();
}

}  // namespace
}  // namespace tarnwick::app
