// Pieces the crash review window and the diagnostics window share: word-wrapped labels in the
// windows' text styles, and the button row at their foot.
#pragma once

class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

namespace tarnwick::ui {

enum class TextStyle { body, caption, headline, title };

// A label that wraps, leading-aligned, in `style` (caption 85 %, headline bold, title 150 % bold);
// selectable with mouse and keyboard when asked.
QLabel* wrappedLabel(QWidget* parent, TextStyle style, bool selectable = false);

struct ButtonRow {
  QHBoxLayout* layout;
  QPushButton* leading;
  QPushButton* middle;
  QPushButton* trailing;  // the default button
};

// [leading] —— [middle] [trailing], the buttons named (objectName) as given.
ButtonRow buttonRow(QWidget* parent, const char* leading, const char* middle, const char* trailing);

}  // namespace tarnwick::ui
