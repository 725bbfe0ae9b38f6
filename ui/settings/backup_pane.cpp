/*
 * Exports the reader's settings to a JSON file and imports them from one. An export picks
 * categories in a BackupChooser, has the aggregator make the bytes, then asks for a path and
 * writes the file. An import asks for the path first, reads and checks the file on a pool thread,
 * returns to the UI thread in finishImport, and only then offers the categories that the file
 * holds. One busy_ flag covers both, so neither starts while the other is working, and
 * updateButtons derives what the pane shows from it and from the reader's state.
 */
#include "ui/settings/backup_pane.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>

#include "backup/reader_section.h"
#include "backup/session_port.h"
#include "base/atomic_file.h"
#include "base/freed_memory.h"
#include "lookup/lookup_view_model.h"
#include "runtime/log.h"
#include "runtime/signal_stack.h"
#include "session/reader_composition.h"
#include "session/reader_coordinator.h"
#include "ui/engine_signal.h"
#include "ui/foreign_text.h"
#include "ui/write_failure_text.h"
#include "ui/reader_state_page.h"
#include "ui/window_placement.h"

namespace tarnwick::ui::settings_panes {

namespace {

constexpr const char* kIntro =
    "Export your settings to a JSON file — or import them from one. Import **merges** into your current setup and "
    "never deletes anything. Dictionaries are matched by file path, so a snapshot works across machines (files that "
    "aren't present are skipped).";

QString arg(const std::string& text) { return QString::fromStdString(text); }

// The logger is made on first use and never destroyed, so a message written late in the process's
// shutdown still finds it.
const runtime::Logger& backupPaneLog() {
  static const runtime::Logger& log = *new runtime::Logger("org.tarnwick.settings", "backup");
  return log;
}

// The status of a file that holds more than an import may add.
QString overLimitText(const backup::OverLimit& over, const std::string& locale) {
  std::string_view key;
  switch (over.limit) {
    case backup::ImportLimit::groups:
      key = "This backup holds %@ groups, more than the %@ an import can add. Nothing was imported.";
      break;
    case backup::ImportLimit::groupMembers:
      key = "A group in this backup holds %@ members, more than the %@ an import can add. Nothing was imported.";
      break;
    case backup::ImportLimit::historyEntries:
      key = "This backup holds %@ history entries, more than the %@ an import can add. Nothing was imported.";
      break;
  }
  // The count goes first and the maximum second, the order in which each key above names them: 12
  // and 10 read as "holds 12 groups, more than the 10".
  return settingsText(key, locale, {std::to_string(over.count), std::to_string(over.maximum)});
}

// The choosers (of categories, of the file) keep the keys of the window they open over: Escape
// and Ctrl+W close them, and the window's Quit (Ctrl+Q) closes them and then quits.
void takeWindowKeys(QDialog& dialog, const QWidget& owner) {
  installCloseKeys(dialog);
  const QKeySequence quitKey(Qt::CTRL | Qt::Key_Q);
  // A QPointer, because the action belongs to the owner's window and may be gone by the time the
  // shortcut fires.
  QPointer<QAction> quit;
  for (QAction* action : owner.window()->actions()) {
    if (action->shortcuts().contains(quitKey)) quit = action;
  }
  // A window without a Ctrl+Q action leaves the dialog with its close keys alone.
  if (!quit) return;
  auto* key = new QShortcut(quitKey, &dialog);
  key->setContext(Qt::WindowShortcut);
  QObject::connect(key, &QShortcut::activated, &dialog, [&dialog, quit] {
    dialog.reject();
    // After the dialog's own loop has returned: the quit closes the windows it stands over.
    if (quit) QMetaObject::invokeMethod(quit, &QAction::trigger, Qt::QueuedConnection);
  });
}

}  // namespace

// One dialog serves both directions: without `available` it is the export chooser, with it the
// import chooser, limited to what the file offers. `selections` gives the boxes ticked at the
// start and is then kept up to date by them, so selections_ is the answer once the dialog is
// accepted.
BackupChooser::BackupChooser(const backup::SnapshotAggregator& aggregator, backup::SelectionMap selections,
                             std::optional<backup::SelectionMap> available, const std::string& locale, QWidget* parent)
    : QDialog(parent), selections_(std::move(selections)) {
  setObjectName(available ? "backup.chooser.import" : "backup.chooser.export");
  setWindowModality(Qt::WindowModal);
  setFixedWidth(420);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(14);
  const QString verb = settingsText(available ? "Import" : "Export", locale);
  setWindowTitle(settingsText(available ? "Import snapshot" : "Export snapshot", locale));
  auto* title = new QLabel(windowTitle(), this);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  column->addWidget(title);
  auto* prompt = noteLabel(this);
  prompt->setTextFormat(Qt::PlainText);
  prompt->setText(settingsText("Choose what to %@:", locale, {verb.toLower().toStdString()}));
  column->addWidget(prompt);
  // With a single contributor its name over the boxes would tell the user nothing, so headings
  // appear from two on.
  const bool headings = aggregator.contributors().size() >= 2;
  for (const auto& contributor : aggregator.contributors()) {
    const std::string key = contributor->snapshotKey();
    auto* block = new QVBoxLayout();
    block->setSpacing(4);
    if (headings) block->addWidget(new QLabel(arg(contributor->displayName(locale)), this));
    for (const auto& category : contributor->categories(locale)) {
      auto* box = new QCheckBox(arg(category.label), this);
      box->setObjectName(QString::fromStdString("backup.category." + category.id));
      // The count(key) test comes first so that operator[] does not add an empty set for a
      // contributor with nothing selected.
      box->setChecked(selections_.count(key) && selections_[key].count(category.id));
      // On import a category the file lacks stays visible but cannot be ticked. A box that is
      // disabled keeps its tick, so the caller must not preselect what is not offered;
      // finishImport sees to that.
      if (available) {
        const auto offered = available->find(key);
        box->setEnabled(offered != available->end() && offered->second.count(category.id));
      }
      // Connected after setChecked, so the starting ticks do not run this handler; the refresh()
      // at the end of the constructor accounts for them. The key and id are captured by value
      // because they outlive the loop.
      connect(box, &QCheckBox::toggled, this, [this, key, id = category.id](bool on) {
        auto& set = selections_[key];
        if (on) {
          set.insert(id);
        } else {
          set.erase(id);
        }
        refresh();
      });
      boxes_[{key, category.id}] = box;
      block->addWidget(box);
    }
    column->addLayout(block);
  }
  historyMode_ = new QWidget(this);
  auto* mode = new QVBoxLayout(historyMode_);
  mode->setContentsMargins(18, 0, 0, 0);
  mode->addWidget(new QLabel(settingsText("Imported history:", locale), historyMode_));
  auto* append = new QRadioButton(settingsText("Append (most recent)", locale), historyMode_);
  append->setChecked(true);
  // Made on export too, though its group is neither laid out nor shown there, so that
  // replaceHistory() can be asked in either case; it is false until the user picks it.
  replace_ = new QRadioButton(settingsText("Replace existing", locale), historyMode_);
  replace_->setObjectName("backup.replaceHistory");
  mode->addWidget(append);
  mode->addWidget(replace_);
  historyMode_->setVisible(false);
  if (available) column->addWidget(historyMode_);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* cancel = new QPushButton(settingsText("Cancel", locale), this);
  confirm_ = new QPushButton(verb, this);
  confirm_->setObjectName("backup.confirm");
  confirm_->setDefault(true);
  buttons->addWidget(cancel);
  buttons->addWidget(confirm_);
  column->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
  // Must be set before refresh(), which shows the history choice only when this is true.
  historyShown_ = available.has_value();
  refresh();
}

bool BackupChooser::replaceHistory() const { return replace_->isChecked(); }

QCheckBox* BackupChooser::box(const std::string& key, const std::string& category) const {
  const auto it = boxes_.find({key, category});
  return it == boxes_.end() ? nullptr : it->second;
}

// Runs after each tick. Unticking the last box of a contributor leaves its key with an empty set,
// so the ids are counted and not the keys: {x: {a}, y: {}} counts 1 and enables the button, {x:
// {}, y: {}} counts 0 and disables it. The append or replace choice follows the "history"
// category, whichever contributor has it.
void BackupChooser::refresh() {
  std::size_t count = 0;
  bool history = false;
  for (const auto& [key, set] : selections_) {
    count += set.size();
    history = history || set.count("history");
  }
  confirm_->setEnabled(count > 0);
  if (historyShown_) historyMode_->setVisible(history);
}

// Builds the widgets and registers their wording with texts_ by key; the words themselves are
// filled in by the retranslate() at the end, and again whenever the language changes.
BackupPane::BackupPane(std::shared_ptr<session::ReaderCoordinator> coordinator, std::string generator, QWidget* parent)
    : QWidget(parent), coordinator_(std::move(coordinator)), generator_(std::move(generator)) {
  setObjectName("dictionary.backup");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  auto* intro = noteLabel(this);
  column->addWidget(intro);
  texts_.text(intro, kIntro);
  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  export_ = new QPushButton(QIcon::fromTheme("document-save-as"), QString(), this);
  export_->setObjectName("backup.export");
  import_ = new QPushButton(QIcon::fromTheme("document-open"), QString(), this);
  import_->setObjectName("backup.import");
  row->addWidget(export_);
  row->addWidget(import_);
  row->addStretch(1);
  column->addLayout(row);
  texts_.text(export_, "Export…");
  texts_.text(import_, "Import…");
  waiting_ = noteLabel(this);
  column->addWidget(waiting_);
  texts_.text(waiting_, "Loading library…");
  // A reader that failed to start: its message and "Retry", instead of waiting for ever.
  failure_ = new ReaderStatePage(coordinator_, this);
  failure_->setVisible(false);
  column->addWidget(failure_);
  texts_.add([this](const std::string&) { updateButtons(); });
  working_ = noteLabel(this);
  working_->setObjectName("backup.working");
  working_->setVisible(false);
  column->addWidget(working_);
  texts_.text(working_, "Importing…");
  message_ = noteLabel(this);
  message_->setObjectName("backup.status");
  message_->setTextFormat(Qt::PlainText);
  message_->setVisible(false);
  column->addWidget(message_);
  column->addStretch(1);
  footer_ = noteLabel(this);
  footer_->setTextFormat(Qt::PlainText);
  column->addWidget(footer_);
  texts_.add([this](const std::string& locale) {
    footer_->setText(settingsText("Snapshot schema v%@ · generator “%@”", locale,
                                  {std::to_string(backup::SnapshotAggregator::kCurrentSchemaVersion), generator_}));
  });

  // The default way to ask: it blocks in the dialog's own event loop and gives nullopt when the
  // user cancels, which both callers take as the end of the operation.
  chooseCategories_ = [](BackupChooser& chooser) -> std::optional<Choice> {
    if (chooser.exec() != QDialog::Accepted) return std::nullopt;
    return Choice{chooser.selections(), chooser.replaceHistory()};
  };
  // Gives the chosen path, or an empty string on cancel. `suggested` matters only when saving;
  // opening accepts one existing file.
  chooseFile_ = [this](bool save, const QString& suggested) {
    const QString filter = QStringLiteral("JSON (*.json)");
    // Titled for what it chooses (without a title the toolkit's dialog reads just "Open").
    QFileDialog dialog(this, settingsText(save ? "Export snapshot" : "Import snapshot", locale_), QString(), filter);
    takeWindowKeys(dialog, *this);
    if (!save) {
      dialog.setFileMode(QFileDialog::ExistingFile);
      return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                    : QString();
    }
    // The dialog adds ".json" to a name without an extension (and asks before replacing that file).
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("json"));
    dialog.selectFile(suggested);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                  : QString();
  };
  // The library's restore publishes no signal of its own: look again while it runs.
  readiness_ = new QTimer(this);
  readiness_->setInterval(200);
  connect(readiness_, &QTimer::timeout, this, [this] { updateButtons(); });
  connect(export_, &QPushButton::clicked, this, &BackupPane::beginExport);
  connect(import_, &QPushButton::clicked, this, &BackupPane::beginImport);
  if (coordinator_) EngineSignal::of(coordinator_->lifecycle(), this)->bind(this, [this] { updateButtons(); });
  // Comes last because applying the texts also runs updateButtons(), which needs readiness_ and
  // the widgets above. It sets the first state of the buttons as well as their words.
  retranslate(std::string());
}

BackupPane::~BackupPane() { *alive_ = false; }

void BackupPane::retranslate(const std::string& locale) {
  // The last export's or import's line was written in the language before.
  if (locale != locale_) message_->setVisible(false);
  // Stored before the texts are applied, since updateButtons() runs among them and words the
  // failure page in locale_.
  locale_ = locale;
  texts_.apply(locale);
}

// isVisible() is also false while a parent is hidden, so the status reads as empty whenever the
// pane is not on screen, even if a message was set.
QString BackupPane::status() const { return message_->isVisible() ? message_->text() : QString(); }

// An active coordinator is not enough: the session must have a view model and its startup must
// have reached ready, as a snapshot taken or merged earlier would meet a library that is still
// being restored.
bool BackupPane::isReady() const {
  if (!coordinator_ || !coordinator_->isActive()) return false;
  const auto vm = session::lookupViewModelOf(coordinator_->currentSession());
  return vm && vm->startupState().kind == reader::LookupStartupState::Kind::ready;
}

void BackupPane::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A backup needs the restored library: the tab starts the reader rather than work without it
  // (on every showing, so a failed start is loaded again).
  if (coordinator_ && !coordinator_->isActive()) coordinator_->activate();
  updateButtons();
}

// Derives the whole state of the pane, so it may be called at any time and in any order. Ready
// enables the buttons unless an operation runs; failed shows the failure page; neither of them
// shows the waiting line. The timer calls back here every 200 ms until the reader is ready, then
// stops, and starts again if a later call finds it not ready.
void BackupPane::updateButtons() {
  const bool ready = isReady();
  const bool failed = coordinator_ && coordinator_->phase().kind == session::ReaderPhase::Kind::failed;
  export_->setEnabled(ready && !busy_);
  import_->setEnabled(ready && !busy_);
  waiting_->setVisible(!ready && !failed);
  failure_->setVisible(failed);
  if (failed) failure_->follow(locale_);
  working_->setVisible(busy_ && importing_);
  if (ready) {
    readiness_->stop();
  } else if (!readiness_->isActive()) {
    readiness_->start();
  }
}

// Ending an operation also clears importing_, so an import sets that flag before it calls
// setBusy(true), while an export leaves it false and shows no "Importing…".
void BackupPane::setBusy(bool busy) {
  busy_ = busy;
  if (!busy) importing_ = false;
  updateButtons();
}

void BackupPane::setMessage(const QString& text) {
  message_->setText(text);
  message_->setVisible(true);
}

// Bound to the session that is current now, so one is made for each operation and not kept by the
// pane. The nullopt of a reader that is not ready stops both operations at their start.
std::optional<backup::SnapshotAggregator> BackupPane::aggregator() const {
  if (!isReady()) return std::nullopt;
  return backup::makeReaderAggregator(generator_,
                                      std::make_shared<backup::SessionSnapshotPort>(coordinator_->currentSession()));
}

// Cancelling the category chooser leaves the pane as it was; it turns busy only once there is
// something to export. From there each way out of the callback goes through done(), which frees
// the buttons.
void BackupPane::beginExport() {
  auto aggregator = this->aggregator();
  if (!aggregator || busy_) return;
  BackupChooser chooser(*aggregator, aggregator->allSelections(locale_), std::nullopt, locale_, this);
  takeWindowKeys(chooser, *this);
  const auto choice = chooseCategories_(chooser);
  if (!choice) return;
  setBusy(true);
  // The chooser above works on the local aggregator, so it is moved out only after the choice. The
  // callback holds the shared copy, which keeps it alive until the bytes arrive.
  auto shared = std::make_shared<backup::SnapshotAggregator>(std::move(*aggregator));
  QPointer<BackupPane> self(this);
  shared->exportFile(choice->selections, [self, shared](std::optional<std::string> bytes) {
    if (!self) return;
    const auto done = [&](const QString& message) {
      if (!message.isEmpty()) self->setMessage(message);
      self->setBusy(false);
      Q_EMIT self->operationFinished();
    };
    // No bytes and an empty string are treated alike: both are reported as a failure, and the user
    // is not asked for a file.
    if (!bytes || bytes->empty()) {
      done(settingsText("Export failed: %@", self->locale_, {settingsText("Nothing to write.", self->locale_).toStdString()}));
      return;
    }
    // The path is asked for only once the bytes exist. The dialog runs an event loop in which the
    // pane can be destroyed, hence the second test of self after it.
    QString path = self->chooseFile_(true, QString::fromStdString(self->generator_) + "-settings.json");
    if (!self) return;
    // A cancelled file dialog is no failure: no message is set, but the pane stops being busy and
    // operationFinished is still emitted.
    if (path.isEmpty()) {
      done(QString());
      return;
    }
    // The import lists only *.json: a name without an extension gets it, whatever chose it.
    if (QFileInfo(path).suffix().isEmpty()) path += path.endsWith(QLatin1Char('.')) ? QStringLiteral("json") : QStringLiteral(".json");
    // Written beside the target, flushed and renamed over it: a failure at any step (a full
    // disk, a folder that cannot be written) leaves an existing file whole and says why.
    const std::filesystem::path target(QFile::encodeName(path).toStdString());
    // A value here is the failure, an empty result means the file was written.
    if (const auto failure = base::writeFileAtomically(target, *bytes)) {
      backupPaneLog().error("the export to {} failed: {}", target.filename().string(), failure->describe(target));
      done(settingsText("Export failed: %@", self->locale_, {writeFailureText(*failure, self->locale_).toStdString()}));
      return;
    }
    done(settingsText("Exported to %@.", self->locale_, {visibleForeignText(QFileInfo(path).fileName().toStdString())}));
  });
}

// The file comes before the categories, because its content decides which of them can be offered.
// The pane stays busy from here through the reading, the choice and the merge; each end of
// finishImport has to release it.
void BackupPane::beginImport() {
  if (busy_) return;
  auto made = aggregator();
  if (!made) return;
  const QString path = chooseFile_(false, QString());
  if (path.isEmpty()) return;
  importing_ = true;
  setBusy(true);
  auto aggregator = std::make_shared<const backup::SnapshotAggregator>(std::move(*made));
  QPointer<BackupPane> self(this);
  QThreadPool::globalInstance()->start([self, path, aggregator] {
    const runtime::AlternateSignalStack signalStack;  // Qt's pool thread: a crash here leaves a record too
    // Off the UI thread: the type and size check, the read, the validation and the decoding, so
    // the file is parsed once and never on the UI thread.
    backup::ImportResult<backup::ReadBackup> read = backup::ImportError{backup::Unreadable{}};
    const QFileInfo info(path);
    // `read` starts out as Unreadable, so a path that is no regular file, one over the size limit,
    // one that does not open and one whose decoding throws all end in the same message.
    if (info.isFile() && info.size() <= static_cast<qint64>(backup::kMaxBackupBytes)) {
      QFile file(path);
      if (file.open(QIODevice::ReadOnly)) {
        // Asks for one byte more than the limit: a file that grew after the size check then hands
        // over more than the limit, not a cut that just fits it. With a limit of 100 that is up to
        // 101 bytes.
        const QByteArray bytes = file.read(static_cast<qint64>(backup::kMaxBackupBytes) + 1);
        try {
          read = aggregator->read(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        } catch (const std::exception&) {
          // Out of memory for a hostile file: refused as unreadable.
        }
      }
    }
    // Posted to qApp and not to the pane, which may be destroyed during the read; self is tested
    // on the UI thread, where widgets are destroyed.
    QMetaObject::invokeMethod(
        qApp, [self, aggregator, read = std::move(read)]() mutable {
          if (self) self->finishImport(*aggregator, std::move(read));
        },
        Qt::QueuedConnection);
  });
}

namespace {
// A read file's sections can hold hundreds of megabytes: once the import (or its choice) is over
// and they are released, the heap's free pages go back to the system, off the UI thread.
void giveMemoryBackLater() {
  // Two hops on purpose: the queued call lets the caller return first, so that its local backup is
  // released, and only then does the pool thread hand the free pages back.
  QMetaObject::invokeMethod(
      qApp, [] { QThreadPool::globalInstance()->start([] { base::returnFreedMemory(); }); }, Qt::QueuedConnection);
}
}  // namespace

// Runs on the UI thread with the outcome of the read: an error ends with its message, a good file
// leads to the chooser and then to the merge.
void BackupPane::finishImport(const backup::SnapshotAggregator& aggregator, backup::ImportResult<backup::ReadBackup> read) {
  const auto finish = [this](const QString& message) {
    setMessage(message);
    setBusy(false);
    Q_EMIT operationFinished();
  };
  // A newer schema and an exceeded limit have their own messages, as the user can act on them;
  // other errors share the general one.
  if (const auto* error = std::get_if<backup::ImportError>(&read)) {
    if (const auto* newer = std::get_if<backup::SchemaTooNew>(error)) {
      finish(settingsText("This snapshot uses a newer schema (v%@); update the app to import it.", locale_,
                          {std::to_string(newer->version)}));
    } else if (const auto* over = std::get_if<backup::OverLimit>(error)) {
      finish(overLimitText(*over, locale_));
    } else {
      finish(settingsText("Couldn't read snapshot: %@", locale_,
                          {settingsText("The file is not a backup this app can read.", locale_).toStdString()}));
    }
    return;
  }
  // The reader can stop being ready while the file is read; there is then no library to merge
  // into, and the pane just leaves its busy state.
  if (!isReady()) {
    setBusy(false);
    return;
  }
  auto backup = std::move(std::get<backup::ReadBackup>(read));
  // Taken before the backup is moved into importRead, as the chooser needs it.
  const backup::SelectionMap available = backup::SnapshotAggregator::available(backup);
  if (available.empty()) {
    finish(settingsText("That file has nothing this app can import.", locale_));
    return;
  }
  // Ticks the default categories that the file also holds. If the file offers a and b and the
  // defaults are b and c, b starts ticked, a can be ticked by hand and c is disabled. A
  // contributor the file does not mention gets no entry at all.
  backup::SelectionMap selections;
  for (const auto& contributor : aggregator.contributors()) {
    const auto offered = available.find(contributor->snapshotKey());
    if (offered == available.end()) continue;
    auto& chosen = selections[contributor->snapshotKey()];
    for (const std::string& id : contributor->defaultCategories(locale_)) {
      if (offered->second.count(id)) chosen.insert(id);
    }
  }
  BackupChooser chooser(aggregator, std::move(selections), available, locale_, this);
  takeWindowKeys(chooser, *this);
  const auto choice = chooseCategories_(chooser);
  // Nothing has been merged yet, so a cancel only drops the read file and gives its memory back.
  if (!choice) {
    setBusy(false);
    giveMemoryBackLater();
    return;
  }
  // The merge hands its work to the reader's pool and the registry and history writes run there:
  // the window stays responsive while "Importing…" shows.
  auto shared = std::make_shared<backup::SnapshotAggregator>(aggregator);
  QPointer<BackupPane> self(this);
  // The backup is moved because it can be very large. The callback's shared aggregator keeps the
  // object alive while the merge runs, even if the pane is closed meanwhile.
  shared->importRead(std::move(backup), choice->selections, {choice->replaceHistory, locale_},
                     [self, shared](std::string summary) {
                       // Stands before the test of self, so the memory is returned also when the
                       // pane has gone.
                       giveMemoryBackLater();
                       if (!self) return;
                       self->setMessage(QString::fromStdString(summary));
                       self->setBusy(false);
                       Q_EMIT self->operationFinished();
                     });
}

}  // namespace tarnwick::ui::settings_panes
