// HelpView: the help window ("tarnwick-help") as the application sees it, and its page for a
// language without help. The page itself is a web view of the web module (ui/web_module.h);
// when that module cannot be loaded, this view stands in and says "Help is unavailable".
// UI thread only.
#pragma once

#include <QWidget>

#include <string>

class QLabel;
class QStackedLayout;

namespace tarnwick::ui {

class HelpView : public QWidget {
  Q_OBJECT
 public:
  explicit HelpView(QWidget* parent = nullptr);

  // Shows the help of `code` (the selected interface language); here, "Help is unavailable".
  virtual void showLanguage(const std::string& code);
  bool isUnavailable() const;

 protected:
  // The pages of the window: the unavailable page first; a subclass adds its own.
  QStackedLayout* pages() const { return stack_; }
  void showUnavailable(const std::string& code);

 private:
  QStackedLayout* stack_;
  QWidget* unavailable_;
  QLabel* unavailableTitle_;
  QLabel* unavailableText_;
};

}  // namespace tarnwick::ui
