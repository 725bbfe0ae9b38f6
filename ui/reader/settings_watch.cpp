#include "ui/reader/settings_watch.h"

#include <QCoreApplication>
#include <QPointer>

#include <string>

#include "settings/settings_store.h"

namespace tarnwick::ui {

SettingsWatch::SettingsWatch(const std::shared_ptr<settings::SettingsStore>& store,
                             const std::vector<std::string_view>& keys, QObject* parent)
    : QObject(parent) {
  if (!store) return;
  const QPointer<SettingsWatch> self(this);
  for (const std::string_view key : keys) {
    subscriptions_.push_back(store->observe(std::string(key), [self](const std::string&, const auto&) {
      // Any thread: the news goes through the application object (always there) to the UI
      // thread, where the watch is looked for; a burst is one signal.
      QCoreApplication* application = QCoreApplication::instance();
      if (application == nullptr) return;
      QMetaObject::invokeMethod(
          application,
          [self] {
            if (!self || self->pending_) return;
            self->pending_ = true;
            QMetaObject::invokeMethod(
                self.data(),
                [self] {
                  if (!self) return;
                  self->pending_ = false;
                  Q_EMIT self->changed();
                },
                Qt::QueuedConnection);
          },
          Qt::QueuedConnection);
    }));
  }
}

}  // namespace tarnwick::ui
