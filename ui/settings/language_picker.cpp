#include "ui/settings/language_picker.h"

#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/settings/settings_controls.h"
#include "shell/language_controller.h"
#include "text/fold.h"
#include "ui/engine_signal.h"
#include "ui/popup_place.h"

namespace tarnwick::ui::settings_panes {

namespace {

// The result box's greatest height: past it the box scrolls.
constexpr int kResultsAtMost = 230;

QString codeOf(shell::HostLanguage language) {
  const std::string_view code = shell::rawValue(language);
  return QString::fromUtf8(code.data(), static_cast<qsizetype>(code.size()));
}

}  // namespace

std::vector<shell::HostLanguage> matchingLanguages(const shell::HostLanguageAvailability& availability,
                                                   const std::string& query) {
  const std::string needle = text::fold(QString::fromStdString(query).trimmed().toStdString());
  if (needle.empty()) return {};
  std::vector<shell::HostLanguage> languages = availability.languages();
  std::stable_sort(languages.begin(), languages.end(), [](auto a, auto b) {
    return shell::englishName(a) < shell::englishName(b);
  });
  std::vector<shell::HostLanguage> found;
  for (auto language : languages) {
    if (text::fold(shell::title(language)).find(needle) != std::string::npos ||
        text::fold(shell::englishName(language)).find(needle) != std::string::npos) {
      found.push_back(language);
    }
  }
  return found;
}

LanguageQueryField::LanguageQueryField(QWidget* parent) : QLineEdit(parent) {
  setObjectName("host.language.search");
  setClearButtonEnabled(true);
  connect(this, &QLineEdit::textChanged, this, [this] { updateDirection(); });
  updateDirection();
}

void LanguageQueryField::updateDirection() {
  if (composing_) return;
  Qt::LayoutDirection direction = Qt::LeftToRight;
  for (const QChar c : text()) {
    const auto d = c.direction();
    if (d == QChar::DirL) break;
    if (d == QChar::DirR || d == QChar::DirAL) {
      direction = Qt::RightToLeft;
      break;
    }
  }
  const Qt::Alignment alignment = Qt::AlignAbsolute | (direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
  if (this->alignment() != alignment) setAlignment(alignment);
  if (layoutDirection() != direction) setLayoutDirection(direction);
}

void LanguageQueryField::inputMethodEvent(QInputMethodEvent* event) {
  composing_ = !event->preeditString().isEmpty();
  QLineEdit::inputMethodEvent(event);
  if (!composing_) updateDirection();
}

void LanguageQueryField::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !composing_) {
    Q_EMIT submitted();
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

AnchoredPopover::AnchoredPopover(QWidget* anchor) : QFrame(anchor, Qt::Popup), anchor_(anchor) {
  setFrameShape(QFrame::StyledPanel);
}

void AnchoredPopover::present() {
  adjustSize();
  const QRect anchor(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
  QPoint at = anchor.bottomLeft() + QPoint(0, 5);
  if (anchor_->isRightToLeft()) at.rx() += anchor_->width() - width();
  if (const QScreen* screen = anchor_->screen()) {
    const QRect place = popupPlace(anchor, at.x(), size(), screen->availableGeometry(), 4);
    if (place.size() != size()) resize(place.size());  // its list scrolls
    at = place.topLeft();
  }
  move(at);
  show();
}

void AnchoredPopover::hideEvent(QHideEvent* event) {
  QFrame::hideEvent(event);
  Q_EMIT dismissed();
}

LanguagePicker::LanguagePicker(shell::HostLanguageController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  auto* row = new QHBoxLayout();
  label_ = new QLabel(this);
  label_->setMinimumWidth(140);
  button_ = new QPushButton(QIcon::fromTheme("edit-find"), QString(), this);
  button_->setObjectName("host.language");
  row->addWidget(label_);
  row->addWidget(button_);
  row->addStretch(1);
  column->addLayout(row);
  notice_ = new QLabel(this);
  notice_->setObjectName("host.language.reviewNotice");
  notice_->setWordWrap(true);
  QFont bold = notice_->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 0.9);
  notice_->setFont(bold);
  column->addWidget(notice_);

  popover_ = new AnchoredPopover(button_);
  popover_->setFixedWidth(280);
  auto* search = new QVBoxLayout(popover_);
  search->setContentsMargins(12, 12, 12, 12);
  search->setSpacing(8);
  field_ = new LanguageQueryField(popover_);
  search->addWidget(field_);
  results_ = new QListWidget(popover_);
  results_->setObjectName("host.language.results");
  search->addWidget(results_);
  none_ = new QLabel(popover_);
  search->addWidget(none_);
  connect(field_, &QLineEdit::textChanged, this, [this] { refreshResults(); });
  connect(field_, &LanguageQueryField::submitted, this, [this] {
    const auto found = matchingLanguages(controller_.availability(), field_->text().toStdString());
    if (found.size() == 1) choose(found.front());
  });
  connect(results_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    if (auto language = shell::hostLanguageFromRawValue(item->data(Qt::UserRole).toString().toStdString())) choose(*language);
  });
  connect(button_, &QPushButton::clicked, this, [this] {
    field_->clear();
    refreshResults();
    popover_->present();
    QTimer::singleShot(0, field_, [this] { field_->setFocus(Qt::PopupFocusReason); });
  });
  EngineSignal::of(controller_.selectionUpdates(), this)->bind(this, [this] { retranslate(); });
  retranslate();
}

void LanguagePicker::choose(shell::HostLanguage language) {
  popover_->hide();
  controller_.select(language);
}

void LanguagePicker::refreshResults() {
  const auto found = matchingLanguages(controller_.availability(), field_->text().toStdString());
  results_->clear();
  for (auto language : found) {
    auto* item = new QListWidgetItem(QString::fromStdString(shell::title(language)), results_);
    item->setData(Qt::UserRole, codeOf(language));
    item->setData(Qt::AccessibleDescriptionRole,
                  QStringLiteral("host.language.result.") + codeOf(language));
  }
  // As high as its rows, up to kResultsAtMost: then it scrolls.
  int rows = 2 * results_->frameWidth();
  for (int i = 0; i < results_->count(); ++i) rows += results_->sizeHintForRow(i);
  results_->setFixedHeight(std::min(kResultsAtMost, rows));
  results_->setVisible(!found.empty());
  none_->setVisible(found.empty() && !field_->text().trimmed().isEmpty());
  popover_->adjustSize();
}

void LanguagePicker::retranslate() {
  const std::string locale = controller_.locale();
  label_->setText(settingsText("UI language", locale));
  button_->setText(QString::fromStdString(shell::title(controller_.selection())));
  field_->setPlaceholderText(settingsText("Search languages", locale));
  none_->setText(settingsText("No matching languages", locale));
  const auto notice = shell::translationReviewNotice(controller_.selection());
  notice_->setText(notice ? QString::fromStdString(*notice) : QString());
  notice_->setVisible(notice.has_value());
}

}  // namespace tarnwick::ui::settings_panes
