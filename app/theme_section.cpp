/*
 * Builds a settings section with two pickers that read from and write to the appearance
 * controller. Each picker item carries its enum value as item data, and selection goes through
 * that value, so the visible texts can be rewritten at any moment without touching the choice. One
 * lambda sets the texts, first while building and again on language updates. The picker handlers
 * hold the controller by reference, so it must outlive the returned section.
 */
#include "app/theme_section.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/appearance.h"
#include "app/host_texts.h"
#include "shell/language_controller.h"
#include "ui/engine_signal.h"
#include "ui/reader/reader_symbols.h"
#include "ui/settings/settings_controls.h"

namespace tarnwick::app {

namespace {

// A picker row: its title and a combo box of (English key, value) items.
QComboBox* pickerRow(QGridLayout* grid, int row, QLabel** title, const char* objectName, QWidget* parent) {
  *title = new QLabel(parent);
  (*title)->setMinimumWidth(140);
  auto* picker = new QComboBox(parent);
  picker->setObjectName(objectName);
  // Wide enough for the longest title in the language of the moment, also after a language
  // switch while the window is open ("Dunkel" was clipped to the width of "Dark").
  picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  grid->addWidget(*title, row, 0);
  // Leading alignment keeps the picker at its own width instead of filling the cell.
  grid->addWidget(picker, row, 1, Qt::AlignLeading);
  return picker;
}

}  // namespace

QWidget* themeSection(AppearanceController& appearance, shell::HostLanguageController& language, QWidget* parent) {
  using session::ReaderIconStyle;
  auto* section = new QWidget(parent);
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 4);
  QLabel* header = nullptr;
  // The header label comes back through the pointer argument, because the retranslation below has
  // to reach it.
  column->addWidget(ui::settings_panes::sectionHeader(
      ui::ReaderSymbols::icon(QStringLiteral("circle.lefthalf.filled"), ui::SymbolTone::secondary), &header, section));
  auto* grid = new QGridLayout();
  // Nothing is placed in column 2; it takes the spare width, so titles and pickers stay together
  // at the leading edge.
  grid->setColumnStretch(2, 1);
  column->addLayout(grid);
  QLabel* themeTitle = nullptr;
  QLabel* iconsTitle = nullptr;
  auto* themes = pickerRow(grid, 0, &themeTitle, "host.appearance.theme", section);
  auto* icons = pickerRow(grid, 1, &iconsTitle, "host.appearance.iconStyle", section);
  // The footer: two paragraphs.
  QLabel* note = ui::settings_panes::noteLabel(section);
  column->addWidget(note);
  QLabel* iconsNote = ui::settings_panes::noteLabel(section);
  column->addWidget(iconsNote);

  // The two arrays run in parallel: row 1 shows "Dark" and carries HostTheme::dark. Reordering one
  // means reordering the other.
  const HostTheme order[] = {HostTheme::light, HostTheme::dark, HostTheme::automatic};
  const char* titles[] = {"Light", "Dark", "Auto"};
  for (int i = 0; i < 3; ++i) themes->addItem(QString(), static_cast<int>(order[i]));
  icons->addItem(QString(), static_cast<int>(ReaderIconStyle::classic));
  icons->addItem(QString(), static_cast<int>(ReaderIconStyle::playful));
  // Capturing by value copies the label pointers and the whole titles array, so the lambda stays
  // valid after this function has returned.
  const auto retranslate = [=] {
    header->setText(hostText("Theme"));
    themeTitle->setText(hostText("Theme"));
    for (int i = 0; i < 3; ++i) themes->setItemText(i, hostText(titles[i]));
    iconsTitle->setText(hostText("Button icons"));
    icons->setItemText(0, hostText("Classic"));
    icons->setItemText(1, hostText("Playful"));
    note->setText(hostText("Auto follows your desktop’s appearance. Your choice applies to the reader, Settings and Help."));
    iconsNote->setText(hostText("Playful adds illustrated icons and more pronounced reader controls."));
  };
  // Runs after the items exist, since setItemText does nothing for a missing row.
  retranslate();
  themes->setCurrentIndex(themes->findData(static_cast<int>(appearance.theme())));
  icons->setCurrentIndex(icons->findData(static_cast<int>(appearance.iconStyle())));
  // The activated signal reports only choices made by the user, so the setCurrentIndex calls in
  // this function never write back to the controller.
  QObject::connect(themes, &QComboBox::activated, section, [&appearance, themes](int index) {
    appearance.select(static_cast<HostTheme>(themes->itemData(index).toInt()));
  });
  QObject::connect(icons, &QComboBox::activated, section, [&appearance, icons](int index) {
    appearance.selectIconStyle(static_cast<ReaderIconStyle>(icons->itemData(index).toInt()));
    // A choice that could not be stored springs back.
    icons->setCurrentIndex(icons->findData(static_cast<int>(appearance.iconStyle())));
  });
  // A theme chosen elsewhere (the View menu) shows here too.
  QObject::connect(&appearance, &AppearanceController::themeChanged, themes,
                   [themes](HostTheme theme) { themes->setCurrentIndex(themes->findData(static_cast<int>(theme))); });
  ui::EngineSignal::of(language.selectionUpdates(), section)->bind(section, retranslate);
  return section;
}

}  // namespace tarnwick::app
