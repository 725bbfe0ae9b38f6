/*
 * Runs the setup wizard beside the reader window: its download, its offer on an empty library and
 * its single window. The constructor gives the controller a fetch function for the task pool; what
 * that function must know about registered dictionaries reaches it through a mutex-guarded
 * snapshot, refilled when the download state turns to downloading. Showing the reader starts a
 * watch on the library's lifecycle, which ends in one decision whether to call firstLaunch(). A
 * present request from the controller and the menu action both end in openWindow(), which reuses a
 * window that is still open. The wizard's state lives in the controller, so it outlasts each
 * window.
 */
#include "app/setup_host.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDesktopServices>
#include <QFile>
#include <QUrl>

#include "app/app_delegate.h"
#include "app/app_icon.h"
#include "app/host_texts.h"
#include "session/reader_coordinator.h"
#include "session/reader_session.h"
#include "manager/dictionary_manager.h"
#include "shell/build_identity.h"
#include "app/app_resources.h"
#include "ui/engine_signal.h"
#include "ui/reader/reader_root_view.h"
#include "ui/reader/search_pane.h"
#include "app/reader_window.h"
#include "ui/reduce_motion.h"
#include "ui/window_placement.h"

namespace tarnwick::app {

std::optional<std::string> shippedWordNetNotice(std::string_view name) {
  ensureAppResources();
  QFile file(QStringLiteral(":/tarnwick/WordNetNotices/") + QString::fromUtf8(name.data(), qsizetype(name.size())));
  // A name with no resource behind it gives nullopt; a resource that exists but is empty would
  // give an empty string instead.
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.readAll();
  return std::string(bytes.constData(), std::size_t(bytes.size()));
}

namespace {

// The file manager with the file selected (the desktop's FileManager1 service), else the folder.
// Asked without waiting: the UI thread never blocks on the bus.
void showInFileManager(const std::filesystem::path& file, QObject* owner) {
  const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string()));
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    QDesktopServices::openUrl(folder);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", "ShowItems");
  call << QStringList{QUrl::fromLocalFile(QString::fromStdString(file.string())).toString()} << QString();
  // The owner is both parent and connection context: if it is destroyed before the reply, the
  // watcher goes with it and no folder is opened. An error reply, or none within 3000 ms, takes
  // the fallback.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000), owner);
  // The folder is captured by value because the reply comes after this function has returned, when
  // the file reference may be dangling.
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, owner, [folder](QDBusPendingCallWatcher* done) {
    done->deleteLater();
    if (done->isError()) QDesktopServices::openUrl(folder);
  });
}

// The desktop's "reduce motion": GNOME's enable-animations through the settings portal. Applied
// when the answer comes; no portal or no such setting leaves motion on.
void followDesktopMotion(QObject* window) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage read = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                                     "org.freedesktop.portal.Settings", "Read");
  read << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("enable-animations");
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), window);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, window, [](QDBusPendingCallWatcher* done) {
    done->deleteLater();
    const QDBusPendingReply<QVariant> reply = *done;
    if (reply.isError()) return;
    // The portal may wrap the setting in more than one D-Bus variant, so layers are peeled until a
    // plain value is left: variant(variant(false)) becomes false.
    QVariant value = reply.value();
    while (value.userType() == qMetaTypeId<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
    // Only a boolean false has an effect; true, or a value of another type, leaves the current
    // motion setting as it is.
    if (value.typeId() == QMetaType::Bool && !value.toBool()) ui::setReduceMotion(true);  // every window follows
  });
}

}  // namespace

SetupHost::SetupHost(AppDelegate& delegate, std::filesystem::path downloadsRoot, QObject* parent)
    : QObject(parent), delegate_(delegate), menuAction_(new QAction(this)) {
  // A download killed with the program left its temporary file (a few entries to look at).
  setup::sweepInterruptedDownloads(downloadsRoot);
  // The fetch captures this shared pointer and a copy of the path, not the host, so an attempt
  // still running on the pool keeps its data alive by itself.
  auto registered = registered_;
  auto fetch = [downloadsRoot, registered](std::stop_token stop) {
    setup::WordNetDownload::Options options{downloadsRoot, shippedWordNetNotice,
                                            [registered](const std::filesystem::path& file) {
                                              // Runs on the pool while the UI thread may be
                                              // replacing the snapshot. With known false the
                                              // answer is true for any file; with known true, only
                                              // for a file in the set.
                                              std::lock_guard lock(registered->mutex);
                                              // Unknown (the library not yet loaded): every folder is kept.
                                              return !registered->known || registered->files.count(file) > 0;
                                            },
                                            setup::wordNetSource(), net::HttpsClient()};
    return setup::WordNetDownload(std::move(options)).fetch(stop);
  };
  controller_ = std::make_unique<setup::HostSetupController>(delegate_.storage().application, fetch,
                                                              delegate_.executor(), delegate_.pool());
  downloadWatch_ = controller_->downloadState.subscribe([this](const setup::DownloadState& state) {
    if (state.kind != setup::DownloadState::Kind::downloading) return;
    // Every registered file, loaded or not; known only once the reader's library is up.
    std::set<std::filesystem::path> files;
    // Without a session, or before the lifecycle is active, the set stays empty and known is
    // false, so an unfinished load is not mistaken for a library without dictionaries.
    auto session = delegate_.reader().coordinator()->currentSession();
    const bool known = session && delegate_.reader().lifecycle().isActive();
    if (known) {
      for (const auto& dictionary : session->manager()->dictionaries())
        if (dictionary.sourceURL()) files.insert(*dictionary.sourceURL());
      // Dictionaries that could not be loaded are still registered, so their files count as in use
      // too.
      for (const auto& record : session->manager()->unavailableRegistrations()) files.insert(record.mainPath);
    }
    // The set is built before the lock is taken, and both fields change under it, so the pool
    // never pairs a new flag with old files.
    std::lock_guard lock(registered_->mutex);
    registered_->known = known;
    registered_->files = std::move(files);
  });
  presentWatch_ = controller_->shouldPresent.subscribe([this](bool present) {
    if (!present) return;
    // Queued, so the window opens after the controller's notification has returned. The flag is
    // read again on arrival: of two queued requests, the first opens the window and clears it, and
    // the second does nothing.
    QMetaObject::invokeMethod(this, [this] {
      if (!controller_->shouldPresent.get()) return;
      openWindow();
      controller_->shouldPresent.set(false);
    }, Qt::QueuedConnection);
  });
  connect(menuAction_, &QAction::triggered, this, [this] {
    // The controller is reset before the window is shown, so a newly built window starts from the
    // reopened state.
    controller_->reopen(delegate_.reader().availableDictionaryTitles());
    openWindow();
  });
  retranslate();
}

SetupHost::~SetupHost() {
  // The window holds a reference to the controller, so it must go before the members do. The
  // pointer is null if the user has already closed it, and deleting null does nothing.
  delete window_;
}

void SetupHost::readerShown() {
  // Nothing is offered while an earlier offer is undecided, while the wizard is already at a step,
  // or after it was dismissed.
  if (offerWatch_ || controller_->step.get() || controller_->isDismissed()) return;
  // Decided once the library is restored: a start over dictionaries goes straight to them.
  auto* watch = ui::EngineSignal::of(delegate_.reader().coordinator()->lifecycle(), this);
  // Stored before bind(), because offerOverEmptyLibrary() ignores calls that find no watch here.
  offerWatch_ = watch;
  watch->bind(this, [this] { offerOverEmptyLibrary(); });
}

void SetupHost::offerOverEmptyLibrary() {
  auto& coordinator = delegate_.reader().lifecycle();
  const auto phase = coordinator.phase().kind;
  // Not decided yet: the watch stays and a later phase change calls this again.
  if (phase == session::ReaderPhase::Kind::loading || phase == session::ReaderPhase::Kind::inactive) return;
  // deleteLater() leaves the watch alive until the event loop runs, so another signal can still
  // arrive after the decision; it stops here.
  if (!offerWatch_) return;
  offerWatch_->deleteLater();  // decided: active, failed or stopping
  offerWatch_ = nullptr;
  const auto session = coordinator.currentSession();
  // Checked after the watch is dropped, so a start with a word or a failed load also counts as
  // settled.
  if (wordAsked_ || phase != session::ReaderPhase::Kind::active || !session) return;
  const auto& manager = *session->manager();
  // A library whose dictionaries all failed to load is not empty: its registrations are enough to
  // withhold the offer.
  if (!manager.dictionaries().empty() || !manager.unavailableRegistrations().empty()) return;
  controller_->firstLaunch();
}

void SetupHost::openWindow() {
  if (!window_) {
    // The panes are copied from panes_ when the window is built; a later setPanes() shows only in
    // the next window.
    ui::setup::SetupWindow::Seams seams;
    seams.dictionaryTitles = [this] { return delegate_.reader().availableDictionaryTitles(); };
    seams.libraryPane = panes_.libraryPane;
    seams.importPane = panes_.importPane;
    seams.languagePicker = panes_.languagePicker;
    // The host, not the window, owns the request, so the fallback folder still opens if the wizard
    // is closed before the file manager replies.
    seams.showFile = [this](const std::filesystem::path& file) { showInFileManager(file, this); };
    if (auto artwork = HostIcon::visibleArtwork(HostIcon::appArtwork())) seams.artwork = QPixmap::fromImage(*artwork);
    const auto& identity = shell::BuildIdentity::current();
    seams.version = QString::fromStdString(identity.version);
    seams.build = QString::fromStdString(identity.buildNumber);
    window_ = new ui::setup::SetupWindow(*controller_, delegate_.language(), std::move(seams));
    // Closing deletes the window and the QPointer turns null, so the next openWindow() builds a
    // new one over the same controller.
    window_->setAttribute(Qt::WA_DeleteOnClose);
    // Closed: the keyboard goes back to the reader's search field, so typing looks words up.
    connect(window_, &QObject::destroyed, this, [this] { focusReader(); }, Qt::QueuedConnection);
    window_->setWindowTitle(hostText("Setup Wizard\u2026"));
    // Escape closes it as "Finish later" does (closing finishes the wizard for now); Ctrl+W too,
    // and Ctrl+Q quits as from the reader window.
    ui::installCloseKeys(*window_);
    window_->addAction(delegate_.readerWindow().quitAction());
    if (!ui::environmentReducesMotion()) followDesktopMotion(window_);
  }
  // From here on the steps also run for a window that is already open, which brings it back to the
  // front.
  ui::placeOver(*window_, &delegate_.readerWindow());
  window_->show();
  ui::keepInsideScreen(*window_);
  window_->raise();
  window_->activateWindow();
}

void SetupHost::focusReader() {
  ReaderWindow& reader = delegate_.readerWindow();
  // raise() and activateWindow() do not show a hidden window, so a reader closed to the tray stays
  // there when the wizard closes.
  if (!reader.isVisible()) return;
  reader.raise();
  reader.activateWindow();
  reader.focusSearch();
}

void SetupHost::retranslate() {
  menuAction_->setText(hostText("Setup Wizard\u2026"));
  // A window opened later takes its title in openWindow(), so only one that is open now needs
  // updating.
  if (window_) window_->setWindowTitle(hostText("Setup Wizard\u2026"));
}

}  // namespace tarnwick::app
