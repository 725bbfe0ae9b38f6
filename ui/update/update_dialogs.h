// UpdateDialogs: the updater's user side as window-modal message boxes over the reader window —
// the answer of a check the user started, the offer to install a verified release, and the
// installation's outcome (update/updater.h). For the Debian build, showPackageManagerNotice()
// says that updates come from the distribution's package manager. The feed's version is text from
// outside, signed or not: shown plain, its control and direction characters made visible, cut in
// its middle to a third of the screen's width.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "update/updater.h"

namespace tarnwick::ui {

class UpdateDialogs final : public QObject, public update::UpdateUserDriver {
  Q_OBJECT

 public:
  explicit UpdateDialogs(QWidget* window);

  void showUpToDate() override;
  void showCheckFailed() override;
  void offerInstall(const update::FeedItem& item, std::function<void(bool install)> answer) override;
  void showInstalled(const update::FeedItem& item) override;
  void showInstallFailed(bool notInstallable) override;
  void showPackageManagerNotice();

 private:
  void inform(const QString& text, const char* name);
  QPointer<QWidget> window_;
};

}  // namespace tarnwick::ui
