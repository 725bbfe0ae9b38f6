#include "app/theme_section.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/appearance.h"
#include "app/host_texts.h"
#include "shell/language_controller.h"
#include "ui/engine_signal.h"

namespace tarnwick::app {

QWidget* themeSection(AppearanceController& appearance, shell::HostLanguageController& language, QWidget* parent) {
  auto* section = new QWidget(parent);
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 4);
  auto* row = new QHBoxLayout();
  auto* label = new QLabel(section);
  label->setMinimumWidth(140);
  auto* themes = new QComboBox(section);
  themes->setObjectName("host.appearance.theme");
  // Wide enough for the longest title in the language of the moment, also after a language
  // switch while the window is open ("Dunkel" was clipped to the width of "Dark").
  themes->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  row->addWidget(label);
  row->addWidget(themes);
  row->addStretch(1);
  column->addLayout(row);
  auto* note = new QLabel(section);
  note->setWordWrap(true);
  column->addWidget(note);
  const HostTheme order[] = {HostTheme::light, HostTheme::dark, HostTheme::automatic};
  const char* titles[] = {"Light", "Dark", "Auto"};
  for (int i = 0; i < 3; ++i) themes->addItem(QString(), static_cast<int>(order[i]));
  const auto retranslate = [=] {
    label->setText(hostText("Theme"));
    for (int i = 0; i < 3; ++i) themes->setItemText(i, hostText(titles[i]));
    note->setText(hostText("Auto follows your desktop’s appearance. Your choice applies to the reader, Settings and Help."));
  };
  retranslate();
  themes->setCurrentIndex(themes->findData(static_cast<int>(appearance.theme())));
  QObject::connect(themes, &QComboBox::activated, section, [&appearance, themes](int index) {
    appearance.select(static_cast<HostTheme>(themes->itemData(index).toInt()));
  });
  // A theme chosen elsewhere (the View menu) shows here too.
  QObject::connect(&appearance, &AppearanceController::themeChanged, themes,
                   [themes](HostTheme theme) { themes->setCurrentIndex(themes->findData(static_cast<int>(theme))); });
  ui::EngineSignal::of(language.selectionUpdates(), section)->bind(section, retranslate);
  return section;
}

}  // namespace tarnwick::app
