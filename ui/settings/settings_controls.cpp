#include "ui/settings/settings_controls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <utility>

#include "l10n/settings_l10n.h"

namespace tarnwick::ui::settings_panes {

namespace {
std::set<std::string>& renderedKeys() {
  static std::set<std::string> keys;
  return keys;
}

// A header's symbol, drawn again when the palette or style changes: an icon of our own takes the
// ink of the palette of the moment, so a symbol drawn once would keep the light theme's ink after
// the user picks Dark in this very window.
class SectionSymbol final : public QLabel {
 public:
  SectionSymbol(QIcon symbol, QWidget* parent) : QLabel(parent), symbol_(std::move(symbol)) {
    setObjectName(QStringLiteral("settings.section-symbol"));
    draw();
  }

 protected:
  void changeEvent(QEvent* event) override {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) draw();
  }

 private:
  void draw() { setPixmap(symbol_.pixmap(16, 16)); }

  QIcon symbol_;
};
}  // namespace

const std::set<std::string>& renderedSettingsKeys() { return renderedKeys(); }

QString settingsText(std::string_view key, const std::string& locale, std::vector<l10n::Argument> arguments) {
  renderedKeys().emplace(key);
  return QString::fromStdString(l10n::SettingsL10n::render(
      key, arguments, locale.empty() ? std::nullopt : std::optional<std::string>(locale)));
}

QString withWholeKeys(const QString& text) {
  // A key's name, "+", and the key after it (a character that is neither a space nor punctuation
  // around the list of keys).
  static const QRegularExpression combination(QStringLiteral("\\p{L}+\\+[^\\s,\u060C\u3001()\uFF08\uFF09]"),
                                              QRegularExpression::UseUnicodePropertiesOption);
  QString out;
  qsizetype from = 0;
  for (auto it = combination.globalMatch(text); it.hasNext();) {
    const auto match = it.next();
    const QString keys = match.captured();
    const qsizetype plus = keys.indexOf(QLatin1Char('+'));
    out += text.mid(from, match.capturedStart() - from);
    out += QChar(0x2066) + keys.left(plus + 1) + QChar(0x2060) + keys.mid(plus + 1) + QChar(0x2069);
    from = match.capturedEnd();
  }
  return out + text.mid(from);
}

void Retranslator::text(QLabel* label, std::string_view key, Shape shape) {
  add([label, key, shape](const std::string& locale) {
    const QString text = settingsText(key, locale);
    label->setText(shape ? shape(text) : text);
  });
}

void Retranslator::text(QAbstractButton* button, std::string_view key) {
  add([button, key](const std::string& locale) { button->setText(settingsText(key, locale)); });
}

QWidget* sectionHeader(const QString& iconName, QLabel** title, QWidget* parent) {
  return sectionHeader(QIcon::fromTheme(iconName, QIcon::fromTheme("preferences-system")), title, parent);
}

QWidget* sectionHeader(const QIcon& symbol, QLabel** title, QWidget* parent) {
  auto* header = new QWidget(parent);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 8, 0, 0);
  row->setSpacing(6);
  row->addWidget(new SectionSymbol(symbol, header));
  *title = new QLabel(header);
  QFont font = (*title)->font();
  font.setBold(true);
  (*title)->setFont(font);
  row->addWidget(*title);
  row->addStretch(1);
  return header;
}

QLabel* noteLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setWordWrap(true);
  label->setTextFormat(Qt::MarkdownText);
  QFont font = label->font();
  font.setPointSizeF(font.pointSizeF() * 0.9);
  label->setFont(font);
  // The secondary colour follows the palette of the moment (light or dark).
  label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

SettingSwitch::SettingSwitch(const settings::AppSetting<bool>& setting, std::shared_ptr<settings::SettingsStore> store,
                             QWidget* parent)
    : QCheckBox(parent), setting_(setting), store_(std::move(store)) {
  setObjectName(QString::fromUtf8(setting.key().data(), static_cast<int>(setting.key().size())));
  showStored();
  connect(this, &QCheckBox::toggled, this, [this](bool on) {
    // A switch the store cannot write springs back to the stored value.
    if (on != setting_.value(store_) && !setting_.write(store_, on)) showStored();
  });
  if (store_) {
    QPointer<SettingSwitch> self(this);
    subscription_ = store_->observe(std::string(setting.key()), [self](auto&&...) {
      // Store observers run on the changing thread: come back to the UI thread.
      QMetaObject::invokeMethod(
          qApp, [self] { if (self) self->showStored(); }, Qt::QueuedConnection);
    });
  }
}

void SettingSwitch::showStored() {
  const bool on = setting_.value(store_);
  if (isChecked() != on) setChecked(on);
}

DescribedToggle::DescribedToggle(const settings::AppSetting<bool>& setting,
                                 std::shared_ptr<settings::SettingsStore> store, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  toggle_ = new SettingSwitch(setting, std::move(store), this);
  column->addWidget(toggle_);
  description_ = noteLabel(this);
  description_->setContentsMargins(24, 0, 0, 0);
  column->addWidget(description_);
}

}  // namespace tarnwick::ui::settings_panes
