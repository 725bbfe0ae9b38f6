#include "ui/setting_write_notice.h"

#include <algorithm>
#include <system_error>

#include "l10n/reader_l10n.h"
#include "settings/settings_store.h"

namespace tarnwick::ui {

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
    QMetaObject::invokeMethod(this, [this] { clearFailure(); });
  }));
}

void SettingWriteNotice::showFailure(int error) {
  error_ = error;
  retranslate();
  show();
}

void SettingWriteNotice::clearFailure() {
  if (error_ == 0) return;
  error_ = 0;
  clear();
  hide();
}

void SettingWriteNotice::retranslate() {
  if (error_ == 0) return;
  const std::string language = language_ ? language_() : std::string();
  const std::vector<l10n::Argument> reason{std::generic_category().message(error_)};
  setText(QString::fromStdString(l10n::ReaderL10n::render(
      "Couldn't save the change: %@", reason, language.empty() ? std::nullopt : std::optional<std::string>(language))));
}

}  // namespace tarnwick::ui
