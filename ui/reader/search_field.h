// The search pane's top: the unified search field (a magnifier, the text field, its own clear
// button and the submit button), the search-mode picker and the suggestions dropdown.
//
// UnifiedSearchField draws its own clear button (a symbol button, "reader.clear-search") rather
// than QLineEdit's, so it is drawn in both writing directions. Its keys (Up, Down, Escape,
// Return) are handled by the search pane through keyPressed().
//
// SearchModePicker is two segments, "Headword" and "Full text", each showing its symbol and
// always its label ("reader.search-mode").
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

class QButtonGroup;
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

class UnifiedSearchField final : public QFrame {
  Q_OBJECT

 public:
  explicit UnifiedSearchField(QWidget* parent = nullptr);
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

 private:
  QLabel* lens_ = nullptr;
  SearchLineEdit* edit_ = nullptr;
  QToolButton* clear_ = nullptr;
  QToolButton* submit_ = nullptr;
};

class SearchModePicker final : public QFrame {
  Q_OBJECT

 public:
  explicit SearchModePicker(QWidget* parent = nullptr);
  // 0: headword, 1: full text.
  void setMode(int mode);
  int mode() const;
  void setLabels(const QString& headword, const QString& fullText);
  QToolButton* segment(int index) const { return segments_[index]; }
  void retint();

 Q_SIGNALS:
  void modeChosen(int mode);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  QToolButton* segments_[2] = {nullptr, nullptr};
  QButtonGroup* group_ = nullptr;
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
