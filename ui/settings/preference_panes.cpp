#include "ui/settings/preference_panes.h"

#include <QApplication>
#include <QButtonGroup>
#include <QColorDialog>
#include <QEvent>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRectF>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/focus_ring.h"

namespace tarnwick::ui::settings_panes {

namespace {

// A scrolling column: panes grow with their translations, the window does not.
QVBoxLayout* scrollingColumn(QWidget* pane) {
  auto* outer = new QVBoxLayout(pane);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(pane);
  scroll->setFocusPolicy(Qt::NoFocus);  // no Tab stop that could show nothing: its controls are the stops
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(scroll);
  scroll->setWidget(content);
  outer->addWidget(scroll);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 12, 16, 16);
  column->setSpacing(8);
  return column;
}

void header(QVBoxLayout* column, Retranslator& texts, const char* icon, std::string_view key) {
  QLabel* title = nullptr;
  column->addWidget(sectionHeader(icon, &title, column->parentWidget()));
  texts.text(title, key);
}

void note(QVBoxLayout* column, Retranslator& texts, std::string_view key) {
  QLabel* label = noteLabel(column->parentWidget());
  column->addWidget(label);
  texts.text(label, key);
}

DescribedToggle* described(QVBoxLayout* column, Retranslator& texts, const settings::AppSetting<bool>& setting,
                           const std::shared_ptr<settings::SettingsStore>& store, std::string_view title,
                           std::string_view description, Retranslator::Shape shape = nullptr) {
  auto* toggle = new DescribedToggle(setting, store, column->parentWidget());
  column->addWidget(toggle);
  texts.text(toggle->toggle(), title);
  texts.text(toggle->description(), description, shape);
  return toggle;
}

// A note that subscribes to a store key and refreshes on the UI thread.
template <class Widget>
runtime::Subscription follow(const std::shared_ptr<settings::SettingsStore>& store, std::string_view key, Widget* widget,
                             void (Widget::*refresh)()) {
  if (!store) return {};
  QPointer<Widget> self(widget);
  return store->observe(std::string(key), [self, refresh](auto&&...) {
    QMetaObject::invokeMethod(
        qApp, [self, refresh] { if (self) (self->*refresh)(); }, Qt::QueuedConnection);
  });
}

// The colour's swatch: a button that opens the colour dialog. Its style sheet draws no focus, so
// it draws the keyboard's ring itself, over its edge, in a colour standing from the pane and from
// the colour chosen alike.
class SwatchButton final : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPushButton::paintEvent(event);
    if (!hasFocus() || !window()->testAttribute(Qt::WA_KeyboardFocusChange)) return;
    const QColor fill = property("swatchColor").value<QColor>();
    // The style sheet makes the button's own palette its colour: the pane's is the row's.
    const QPalette& pane = parentWidget() ? parentWidget()->palette() : palette();
    QPainter painter(this);
    paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), focusRingBetween(pane, pane.color(QPalette::Window), fill),
                   4);
  }
};

}  // namespace

ColorRow::ColorRow(const settings::AppSetting<std::string>& setting, bool dark,
                   std::shared_ptr<settings::SettingsStore> store, QWidget* parent)
    : QWidget(parent), setting_(setting), dark_(dark), store_(std::move(store)) {
  setObjectName(QString::fromUtf8(setting.key().data(), static_cast<int>(setting.key().size())));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  swatch_ = new SwatchButton(this);
  swatch_->setFixedSize(44, 22);
  row->addWidget(swatch_);
  hex_ = new QLabel(this);
  hex_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  hex_->setTextFormat(Qt::PlainText);  // a stored text is shown as it stands, never as markup
  row->addWidget(hex_);
  row->addStretch(1);
  restore_ = new QPushButton(this);
  row->addWidget(restore_);
  connect(swatch_, &QPushButton::clicked, this, [this] {
    const auto color = settings::UserSettings::articleBackground(store_.get(), dark_);
    const QColor chosen = QColorDialog::getColor(
        QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green), static_cast<float>(color.blue)),
        this);
    if (chosen.isValid()) this->store(chosen);
  });
  connect(restore_, &QPushButton::clicked, this, [this] { setting_.write(store_, setting_.defaultValue()); });
  subscription_ = follow(store_, setting.key(), this, &ColorRow::showStored);
  showStored();
}

void ColorRow::store(const QColor& color) {
  setting_.write(store_, color.name(QColor::HexRgb).mid(1).toUpper().toStdString());
}

void ColorRow::showStored() {
  const std::string stored = setting_.value(store_);
  hex_->setText(QStringLiteral("#") + QString::fromStdString(stored));
  restore_->setEnabled(stored != setting_.defaultValue());
  const auto color = settings::UserSettings::articleBackground(store_.get(), dark_);
  const QColor swatch = QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                                         static_cast<float>(color.blue));
  // The edge: the text colour two fifths over the pane, seen on the pane and around a colour near
  // it in either theme (the dark palette's middle grey all but vanished on the dark pane). A style
  // sheet's palette() is read once, so the edge is worked out here again on every palette change.
  const QColor ink = palette().color(QPalette::WindowText);
  const QColor ground = palette().color(QPalette::Window);
  const auto mixed = [](int a, int b) { return (2 * a + 3 * b + 2) / 5; };
  const QColor edge(mixed(ink.red(), ground.red()), mixed(ink.green(), ground.green()), mixed(ink.blue(), ground.blue()));
  swatch_->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid %2; border-radius: 4px;")
                             .arg(swatch.name(QColor::HexRgb), edge.name(QColor::HexRgb)));
  swatch_->setAccessibleName(swatch.name(QColor::HexRgb).toUpper());
  swatch_->setProperty("swatchColor", swatch);
}

void ColorRow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) showStored();
}

AppearancePane::AppearancePane(std::shared_ptr<settings::SettingsStore> store, QWidget* hostSections, QWidget* parent)
    : QWidget(parent) {
  setObjectName("dictionary.appearance");
  using settings::UserSettings;
  QVBoxLayout* column = scrollingColumn(this);
  if (hostSections) column->addWidget(hostSections);

  header(column, texts_, "format-text-bold", "Text Appearance");
  auto* linen = new SettingSwitch(UserSettings::linenBackground, store, this);
  column->addWidget(linen);
  texts_.text(linen, "Linen background in Light mode");
  auto* colours = new QFormLayout();
  colours->setContentsMargins(0, 0, 0, 0);
  colours->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  for (bool dark : {false, true}) {
    auto* label = new QLabel(this);
    auto* row = new ColorRow(dark ? UserSettings::articleBackgroundDarkHex : UserSettings::articleBackgroundHex, dark,
                             store, this);
    colours->addRow(label, row);
    texts_.text(label, dark ? "Background (Dark)" : "Background (Light)");
    texts_.text(row->restore(), "Restore default");
    (dark ? dark_ : light_) = row;
  }
  column->addLayout(colours);
  note(column, texts_,
       "Background colors and linen apply to articles and History. History uses the default body font size and line "
       "spacing, independently of article zoom.");

  header(column, texts_, "zoom-in", "Article Zoom");
  described(column, texts_, UserSettings::pinchZoom, store, "Pinch to zoom (touchpad)",
            "Pinch open or closed over an article to zoom it. Adjusts the same zoom as View ▸ Zoom (Ctrl++, Ctrl+-, "
            "Ctrl+0).",
            withWholeKeys);
  note(column, texts_, "Zoom changes articles only. History text stays the same size.");

  header(column, texts_, "format-text-bold", "Article Text & Links");
  described(column, texts_, UserSettings::dslSelectableText, store, "Selectable text across paragraphs",
            "Render DSL (ABBYY Lingvo) articles as one text view so you can **select and copy across paragraphs** — "
            "with native scrolling, find, and links. Off uses the classic per-paragraph layout (selection limited to "
            "one paragraph). Takes effect on the next article. Other formats (e.g. MDict) are HTML and unaffected.");
  described(column, texts_, UserSettings::underlineLinksOnHover, store, "Underline links on hover",
            "Underline a cross-reference when you point at it. Applies to HTML/MDict and native DSL articles.");
  column->addStretch(1);
}

BehaviourPane::BehaviourPane(std::shared_ptr<settings::SettingsStore> store, QWidget* parent)
    : QWidget(parent), store_(store) {
  setObjectName("dictionary.behavior");
  using settings::UserSettings;
  QVBoxLayout* column = scrollingColumn(this);

  header(column, texts_, "view-list-details", "Search results");
  described(column, texts_, UserSettings::collapseDuplicateEntries, store, "Collapse duplicate entries",
            "Show one row per identical headword within each dictionary. Some dictionaries (e.g. Urban Dictionary) "
            "return several articles under one headword; turn off to list every one.");

  header(column, texts_, "edit-find", "Matching");
  described(column, texts_, UserSettings::morphologyLookup, store, "Word forms (look up the base word)",
            "Try the word's base form — so “running” finds “run”, “mice” finds “mouse”.");
  described(column, texts_, UserSettings::fuzzyFallback, store, "Fuzzy matching",
            "Suggest close headwords by similarity — so a slip like “recieve” still surfaces “receive” (by letters "
            "or by sound).");
  note(column, texts_, "Applied, in order, only when a search finds no exact match.");

  header(column, texts_, "insert-link", "In-article links");
  auto* clicking = new QLabel(this);
  column->addWidget(clicking);
  texts_.text(clicking, "Clicking a link");
  followFirst_ = new QRadioButton(this);
  followFirst_->setObjectName("followFirstLinkMatch.true");
  showMenu_ = new QRadioButton(this);
  showMenu_->setObjectName("followFirstLinkMatch.false");
  auto* group = new QButtonGroup(this);
  group->addButton(followFirst_);
  group->addButton(showMenu_);
  for (QRadioButton* option : {followFirst_, showMenu_}) {
    option->setContentsMargins(18, 0, 0, 0);
    column->addWidget(option);
  }
  texts_.text(followFirst_, "Open the first matching entry (Alt-click for a menu)");
  texts_.text(showMenu_, "Show a menu when several entries match");
  // A choice the store cannot write springs back to the stored one.
  connect(followFirst_, &QRadioButton::toggled, this, [this](bool on) {
    if (on && !UserSettings::followFirstLinkMatch.value(store_) && !UserSettings::followFirstLinkMatch.write(store_, true)) {
      showStored();
    }
  });
  connect(showMenu_, &QRadioButton::toggled, this, [this](bool on) {
    if (on && UserSettings::followFirstLinkMatch.value(store_) && !UserSettings::followFirstLinkMatch.write(store_, false)) {
      showStored();
    }
  });
  subscription_ = follow(store_, UserSettings::followFirstLinkMatch.key(), this, &BehaviourPane::showStored);
  showStored();
  described(column, texts_, UserSettings::hoverLinkChoices, store, "Show dictionary choices on link hover",
            "Pause over a link to see matching dictionaries. Nothing opens until you choose. Alt-click keeps the popup "
            "open.");
  note(column, texts_,
       "Links first look in the same dictionary. If no entry is found, you can choose to search other active "
       "dictionaries. This setting controls multiple matching entries within that dictionary.");
  column->addStretch(1);
}

void BehaviourPane::showStored() {
  const bool first = settings::UserSettings::followFirstLinkMatch.value(store_);
  (first ? followFirst_ : showMenu_)->setChecked(true);
}

}  // namespace tarnwick::ui::settings_panes
