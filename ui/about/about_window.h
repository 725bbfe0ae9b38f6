// The About window ("tarnwick-about"): the application's icon, its branded name, "Version %@
// (%@)", the tagline, the system requirements (operating system · processor), a Help button (the
// help window) and, when the package installed its licence notices, a Licenses button that shows
// them read-only in the window itself. Texts in the interface language (retranslate).
//
// UI thread only.
#pragma once

#include <QString>
#include <QWidget>

#include <string>

class QLabel;
class QPushButton;

namespace tarnwick::ui {

class AboutWindow final : public QWidget {
  Q_OBJECT
 public:
  // `licenses`: the licence notices file (the package's copyright file); none shown when missing.
  explicit AboutWindow(QString licenses = QStringLiteral("/usr/share/doc/tarnwick/copyright"), QWidget* parent = nullptr);
  void retranslate(const std::string& locale);
  QLabel* requirements() const { return requirements_; }
  QLabel* version() const { return version_; }
  QPushButton* licensesButton() const { return licenses_; }

 Q_SIGNALS:
  void helpRequested();

 private:
  QString licensesPath_;
  QLabel* title_;
  QLabel* version_;
  QLabel* tagline_;
  QLabel* heading_;
  QLabel* requirements_;
  QLabel* note_;
  QPushButton* help_;
  QPushButton* licenses_;
};

}  // namespace tarnwick::ui
