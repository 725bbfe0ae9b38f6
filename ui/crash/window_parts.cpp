/*
 * Builds styled labels and a three-button foot row for the crash windows; texts and click handlers
 * are left to the caller.
 */
#include "ui/crash/window_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace tarnwick::ui {

QLabel* wrappedLabel(QWidget* parent, TextStyle style, bool selectable) {
  auto* label = new QLabel(parent);
  label->setWordWrap(true);
  // AlignLeading follows the layout direction: left in English, right in Arabic.
  label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
  // Sizes scale from the label's inherited font: at 10 points a caption gets 8.5 and a title 15.
  QFont font = label->font();
  switch (style) {
    case TextStyle::body: break;
    case TextStyle::caption: font.setPointSizeF(font.pointSizeF() * 0.85); break;
    case TextStyle::headline: font.setBold(true); break;
    case TextStyle::title:
      font.setPointSizeF(font.pointSizeF() * 1.5);
      font.setBold(true);
      break;
  }
  label->setFont(font);
  if (selectable) label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  return label;
}

ButtonRow buttonRow(QWidget* parent, const char* leading, const char* middle, const char* trailing) {
  // The buttons belong to the parent, but the layout has no owner until the caller adds it to
  // another layout.
  ButtonRow row{new QHBoxLayout, new QPushButton(parent), new QPushButton(parent), new QPushButton(parent)};
  row.leading->setObjectName(QString::fromLatin1(leading));
  row.middle->setObjectName(QString::fromLatin1(middle));
  row.trailing->setObjectName(QString::fromLatin1(trailing));
  row.trailing->setDefault(true);
  row.layout->addWidget(row.leading);
  row.layout->addStretch(1);
  row.layout->addWidget(row.middle);
  row.layout->addWidget(row.trailing);
  return row;
}

}  // namespace tarnwick::ui
