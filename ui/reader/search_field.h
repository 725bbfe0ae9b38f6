// The search pane's top: the unified search field (a magnifier, the text field, its own clear
// button and the submit button), the search-mode picker and the suggestions dropdown.
//
// UnifiedSearchField paints its box (fill, soft shadow in light, a border that shows the focus)
// and draws its own clear button (a symbol button, "reader.clear-search") rather than
// QLineEdit's, so it is drawn in both writing directions. Its keys (Up, Down, Escape,
// Return) are handled by the search pane through keyPressed().
//
// The search-mode picker is search_mode_picker.h.
//
// SuggestionsDropdown floats over the pane below the field: one row per suggestion as the view
// model publishes them (the service bounds the list), the marked row in the accent colour.
#pragma once

#include <QFrame>
#include <QLineEdit>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

#include "ui/reader/search_mode_picker.h"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace tarnwick::ui {

class SearchLineEdit final : public QLineEdit {
  Q_OBJECT

 public:
  using QLineEdit::QLineEdit;
  // Called before the field's own handling; true when the key was handled.
  std::function<bool(QKeyEvent*)> keyHandler;

 Q_SIGNALS:
  void focusChanged(bool focused);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
};

// How the field's box is painted: a rounded box (radius 10, 44 pixels high) filled off-white in
// light (a soft shadow below it) and dark grey in dark, with a border that shows the keyboard
// focus in the accent colour (QPalette::Highlight).
struct SearchFieldLook {
  QColor fill;
  QColor border;
  double borderWidth = 1;
  double shadowOpacity = 0;  // black, 2-pixel blur, 1 pixel down
};

class UnifiedSearchField final : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kHeight = 44;
  static constexpr double kRadius = 10;

  explicit UnifiedSearchField(QWidget* parent = nullptr);
  // light: unfocused accent at 0.65, width 1; dark: white at 0.3; focused: accent, width 2.
  static SearchFieldLook look(const QPalette& palette, bool focused);
  SearchFieldLook currentLook() const { return look(palette(), focused_); }
  bool showsFocus() const { return focused_; }
  SearchLineEdit* lineEdit() const { return edit_; }
  QToolButton* clearButton() const { return clear_; }
  QToolButton* submitButton() const { return submit_; }
  void setCanSubmit(bool can);
  void setClearable(bool clearable);
  void retint();
  void setTexts(const QString& placeholder, const QString& clearLabel, const QString& submitLabel);

 Q_SIGNALS:
  void submitClicked();
  void clearClicked();

 protected:
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool focused_ = false;
  QLabel* lens_ = nullptr;
  SearchLineEdit* edit_ = nullptr;
  QToolButton* clear_ = nullptr;
  QToolButton* submit_ = nullptr;
};

class SuggestionsDropdown final : public QFrame {
  Q_OBJECT

 public:
  explicit SuggestionsDropdown(QWidget* parent = nullptr);
  void setSuggestions(const QStringList& suggestions, std::optional<int> highlighted);
  QStringList suggestions() const { return suggestions_; }
  std::optional<int> highlighted() const { return highlighted_; }

 Q_SIGNALS:
  void suggestionClicked(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 public:
  QSize sizeHint() const override;

 private:
  int rowHeight() const;
  int rowAt(const QPoint& point) const;
  QStringList suggestions_;
  std::optional<int> highlighted_;
  int hovered_ = -1;
};

}  // namespace tarnwick::ui
