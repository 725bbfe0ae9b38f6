// SettingsWatch: tells a widget, on the UI thread, that one of a few settings of the reader's
// store changed — a burst of changes is one changed() signal in the next turn of the event loop.
// The store calls its observers on the thread that made the change; the watch brings the news
// to the widget's thread and never calls into a widget that is gone (it is the widget's child).
#pragma once

#include <QObject>

#include <memory>
#include <string_view>
#include <vector>

#include "runtime/observable.h"

namespace tarnwick::settings {
class SettingsStore;
}

namespace tarnwick::ui {

class SettingsWatch final : public QObject {
  Q_OBJECT

 public:
  // Watches `keys` of `store` (no store: never signals).
  SettingsWatch(const std::shared_ptr<settings::SettingsStore>& store, const std::vector<std::string_view>& keys,
                QObject* parent);

 Q_SIGNALS:
  void changed();

 private:
  std::vector<runtime::Subscription> subscriptions_;
  bool pending_ = false;
};

}  // namespace tarnwick::ui
