// TypeToSearch: typing anywhere in the reader window goes to the search field. An application
// event filter limited to one window redirects a key press when it types printable text without
// Ctrl, Alt or Meta (AltGr composition passes), the field is enabled, and the focus is not in a
// control that keeps its keys: an editable text field, a list, a button or other input control,
// or a web page whose element that takes typing has the focus (an ancestor of the focus, the
// article view, whose property kEditableFocusProperty, "hasEditableFocus", reads true, asked at
// the key press). The focus moves to the field, didFocus runs, and the key press is sent again to
// the field.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QLineEdit;

namespace tarnwick::ui {

class TypeToSearch final : public QObject {
  Q_OBJECT

 public:
  TypeToSearch(QWidget* window, QLineEdit* field, QObject* parent = nullptr);
  ~TypeToSearch() override;
  void setEnabled(bool enabled) { enabled_ = enabled; }
  std::function<void()> didFocus;

  // Whether a key press with `text` and `modifiers` typed while `focus` has the focus goes to
  // the field.
  static bool shouldRedirect(const QString& text, Qt::KeyboardModifiers modifiers, QWidget* focus);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> window_;
  QPointer<QLineEdit> field_;
  bool enabled_ = false;
  bool resending_ = false;
};

}  // namespace tarnwick::ui
