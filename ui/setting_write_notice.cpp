#include "ui/setting_write_notice.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/error.h"
#include "l10n/reader_l10n.h"
#include "indexes/sqlite_database.h"
#include "runtime/log.h"
#include "settings/settings_store.h"
#include "ui/write_failure_text.h"

namespace tarnwick::ui {
namespace {

// The system's error a database failure stands for, where its words are the ones to show (a full
// disk, an input/output error, a file that may not be written); 0 for the database's own.
int databaseErrno(const library::sqlite::SQLiteError& error) {
  switch (error.primaryCode()) {
    case 13: return ENOSPC;  // SQLITE_FULL
    case 10: return EIO;     // SQLITE_IOERR
    case 3: return EACCES;   // SQLITE_PERM
    case 8: {                // SQLITE_READONLY: the file system, else the file's permissions
      struct statvfs volume {};
      const std::filesystem::path folder = error.path().parent_path();
      if (!folder.empty() && ::statvfs(folder.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0) return EROFS;
      return EACCES;
    }
    default: return 0;
  }
}

}  // namespace

SettingWriteNotice::SettingWriteNotice(std::function<std::string()> language, QWidget* parent)
    : QLabel(parent), language_(std::move(language)) {
  setObjectName(QStringLiteral("settings.write-failure"));
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  QPalette red = palette();
  red.setColor(QPalette::WindowText, QColor(0xd7, 0x26, 0x1e));
  setPalette(red);
  hide();
}

SettingWriteNotice::~SettingWriteNotice() {
  // No observer runs once these are cancelled, so none reaches a notice being destroyed.
  for (auto& subscription : subscriptions_) subscription.cancel();
}

void SettingWriteNotice::watch(const std::shared_ptr<settings::SettingsStore>& store) {
  if (!store) return;
  if (std::any_of(watched_.begin(), watched_.end(), [&](const auto& w) { return w.lock() == store; })) return;
  watched_.push_back(store);
  subscriptions_.push_back(store->observeFailures([this](const settings::SettingWriteFailure& failure) {
    QMetaObject::invokeMethod(this, [this, error = failure.error] { showFailure(error); });
  }));
  subscriptions_.push_back(store->observeAll([this](const std::string&, const auto&) {
    QMetaObject::invokeMethod(this, [this] { dismiss(); });
  }));
}

void SettingWriteNotice::showFailure(int error) {
  error_ = error;
  reason_.clear();
  retranslate();
  show();
}

void SettingWriteNotice::showFailure(const std::exception& error) {
  // A full disk (and every reason our tables have words for) reads as it does for the settings,
  // in the interface language; other failures in the database's or the error's own words.
  int code = 0;
  std::string reason = error.what();
  // The store's own error is the cause of the one its owner throws ("the dictionary registry
  // could not be saved").
  const std::exception* cause = &error;
  std::exception_ptr holder;
  for (int depth = 0; cause && depth < 8; ++depth) {
    if (const auto* database = dynamic_cast<const library::sqlite::SQLiteError*>(cause)) {
      code = databaseErrno(*database);
      if (!database->sqliteMessage().empty()) reason = database->sqliteMessage();
      break;
    }
    if (const auto* system = dynamic_cast<const std::system_error*>(cause)) {
      const auto& category = system->code().category();
      if (category == std::generic_category() || category == std::system_category()) code = system->code().value();
      break;
    }
    const auto* wrapper = dynamic_cast<const base::Error*>(cause);
    if (!wrapper || !wrapper->cause()) break;
    holder = wrapper->cause();
    try {
      std::rethrow_exception(holder);
    } catch (const std::exception& inner) {
      cause = &inner;
    } catch (...) {
      cause = nullptr;
    }
  }
  if (code != 0) return showFailure(code);
  error_ = 0;
  reason_ = std::move(reason);
  retranslate();
  show();
}

void SettingWriteNotice::dismiss() {
  if (error_ == 0 && reason_.empty()) return;
  error_ = 0;
  reason_.clear();
  clear();
  hide();
}

bool SettingWriteNotice::attempt(std::string_view what, const std::function<void()>& change) {
  try {
    change();
  } catch (const std::exception& error) {
    static const runtime::Logger log("org.tarnwick.ui", "changes");
    log.error("couldn't {}: {}", what, error.what());
    showFailure(error);
    return false;
  }
  dismiss();
  return true;
}

void SettingWriteNotice::retranslate() {
  if (error_ == 0 && reason_.empty()) return;
  const std::string language = language_ ? language_() : std::string();
  const std::vector<l10n::Argument> reason{error_ != 0 ? systemReasonText(error_, language).toStdString() : reason_};
  setText(QString::fromStdString(l10n::ReaderL10n::render(
      "Couldn't save the change: %@", reason, language.empty() ? std::nullopt : std::optional<std::string>(language))));
}

}  // namespace tarnwick::ui
