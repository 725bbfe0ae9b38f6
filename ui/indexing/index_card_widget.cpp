#include "ui/indexing/index_card_widget.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "ui/foreign_text.h"
#include "ui/qt_text.h"
#include "ui/indexing/indexing_look.h"
#include "ui/library/pane_texts.h"
#include "ui/reader/reader_symbols.h"

namespace tarnwick::ui {
namespace {

using indexing_panel::IndexCard;
using indexing_panel::IndexCardState;

}  // namespace

ProgressPie::ProgressPie(QWidget* parent) : QWidget(parent) { setFixedSize(11, 11); }

void ProgressPie::setPercent(int percent) {
  if (percent == percent_) return;
  percent_ = percent;
  update();
}

void ProgressPie::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF disc = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
  painter.setPen(Qt::NoPen);
  painter.setBrush(indexing_look::ink(palette(), 0.12));
  painter.drawEllipse(disc);
  const double fraction = std::clamp(percent_ / 100.0, 0.0, 1.0);
  if (fraction > 0) {
    QPainterPath wedge;
    wedge.moveTo(disc.center());
    // Qt's angles run counter-clockwise from three o'clock; the wedge grows clockwise from twelve,
    // and the other way round in a right-to-left layout.
    const double sweep = (layoutDirection() == Qt::RightToLeft ? 360.0 : -360.0) * fraction;
    wedge.arcTo(disc, 90.0, sweep);
    wedge.closeSubpath();
    painter.setBrush(palette().color(QPalette::Highlight));
    painter.drawPath(wedge);
  }
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(indexing_look::ink(palette(), 0.42), 0.5));
  painter.drawEllipse(disc);
}

IndexCardWidget::IndexCardWidget(Actions actions, QWidget* parent) : QFrame(parent), actions_(std::move(actions)) {
  setObjectName("indexing.card");
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(9, 9, 9, 9);
  layout->setSpacing(7);

  auto* header = new QHBoxLayout;
  header->setSpacing(5);
  symbol_ = new QLabel(this);
  title_ = new QLabel(this);
  QFont semibold = title_->font();
  semibold.setPointSizeF(semibold.pointSizeF() * 0.88);
  semibold.setWeight(QFont::DemiBold);
  title_->setFont(semibold);
  header->addWidget(symbol_);
  header->addWidget(title_, 1);
  layout->addLayout(header);

  progress_ = new QWidget(this);
  auto* progressRow = new QHBoxLayout(progress_);
  progressRow->setContentsMargins(0, 0, 0, 0);
  progressRow->setSpacing(3);
  pie_ = new ProgressPie(progress_);
  percent_ = panes::captionLabel({}, progress_, panes::Tone::tertiary, true);
  percent_->setObjectName("indexing.cardPercent");
  progressRow->addWidget(pie_);
  progressRow->addWidget(percent_);
  progressRow->addStretch(1);
  layout->addWidget(progress_);

  sizes_ = new QWidget(this);
  sizeLines_ = new QVBoxLayout(sizes_);
  sizeLines_->setContentsMargins(0, 0, 0, 0);
  sizeLines_->setSpacing(1);
  sizes_->setGraphicsEffect(new QGraphicsOpacityEffect(sizes_));
  layout->addWidget(sizes_);

  // A long path is cut in its middle with an ellipsis (the tooltip holds it whole) instead of
  // widening the pane; its row is a whole line high, the tails of j, p and y included.
  pathArea_ = new QScrollArea(this);
  pathArea_->setFrameShape(QFrame::NoFrame);
  pathArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  pathArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  pathArea_->setWidgetResizable(true);
  pathArea_->viewport()->setAutoFillBackground(false);
  FittedForeignLabel* path = panes::fittedCaption(pathArea_, panes::Tone::tertiary, true, Qt::ElideMiddle);
  path_ = path;
  path_->setObjectName("indexing.cardPath");
  path_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(path_->font().pointSizeF());
  path_->setFont(mono);
  path_->setAutoFillBackground(false);
  pathArea_->setWidget(path_);
  {
    // The row is the line's height and room below for the letters' tails, which reach further
    // under the baseline than the font's descent says in small monospaced faces (the label
    // centres its line, so the room is given above and below).
    const QFontMetrics metrics(mono);
    QPainterPath tails;
    tails.addText(0, 0, mono, QStringLiteral("jpygq"));
    const int below = static_cast<int>(std::ceil(tails.boundingRect().bottom()));
    const int extra = std::max(0, below - metrics.descent()) + 1;
    path_->setMinimumHeight(metrics.height() + 2 * extra);
    pathArea_->setFixedHeight(metrics.height() + 2 * extra);
  }
  pathArea_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  layout->addWidget(pathArea_);

  // The progress and the path keep their room while hidden, so a card that starts building or
  // gets its file moves nothing under the user's pointer or focus.
  for (QWidget* row : {progress_, static_cast<QWidget*>(pathArea_)}) {
    QSizePolicy keep = row->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    row->setSizePolicy(keep);
  }
  layout->addStretch(1);
  builtIn_ = panes::captionLabel({}, this, panes::Tone::tertiary, true);
  builtIn_->setObjectName("indexing.cardBuiltIn");
  QFont italic = builtIn_->font();
  italic.setItalic(true);
  builtIn_->setFont(italic);
  failed_ = new QLabel(this);
  failed_->setObjectName("indexing.cardFailed");
  failed_->setFont([&] {
    QFont font = builtIn_->font();
    font.setItalic(false);
    return font;
  }());
  for (QLabel* note : {builtIn_, failed_}) {
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    layout->addWidget(note);
  }
  build_ = addButton("indexing.build", [this] { actions_.build(card_); });
  remove_ = addButton("indexing.remove", [this] { actions_.remove(card_); });
  enable_ = addButton("indexing.enable", [this] { actions_.setEnabled(card_, true); });
  disable_ = addButton("indexing.disable", [this] { actions_.setEnabled(card_, false); });
}

QPushButton* IndexCardWidget::addButton(const char* name, std::function<void()> action) {
  auto* button = new QPushButton(this);
  button->setObjectName(name);
  button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  button->setMinimumWidth(48);
  connect(button, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
  layout()->addWidget(button);
  return button;
}

bool IndexCardWidget::isActive() const {
  return card_.state == IndexCardState::building || card_.state == IndexCardState::enabled;
}

void IndexCardWidget::setCard(const IndexCard& card, const std::string& locale) {
  const bool first = card_.id.empty();
  const bool relabel = first || locale != locale_ || card.title != card_.title || card.help != card_.help;
  const bool restyle = first || card.state != card_.state;
  card_ = card;
  locale_ = locale;
  const auto t = [&](std::string_view key) { return panes::text(locale_, key); };
  if (relabel) {
    title_->setText(qs(card.title));
    setToolTip(qs(card.help));
    build_->setText(card.state == IndexCardState::failed ? t("Retry") : t("Build"));
    remove_->setText(t("Remove"));
    enable_->setText(t("Enable"));
    disable_->setText(t("Disable"));
  }
  setProperty("cardId", qs(card.id));
  setProperty("cardState", qs(std::string(indexing_panel::rawValue(card.state))));

  const bool building = card.state == IndexCardState::building;
  progress_->setVisible(building);
  pie_->setPercent(card.percent);
  percent_->setText(QString::number(card.percent) + QStringLiteral("%"));

  // Size lines: one per file ("trigram" and "phonetic" for Fuzzy), "—" for none.
  const bool sized = card.state != IndexCardState::notApplicable;
  while (sizeLines_->count() < static_cast<int>(card.subSizes.size())) {
    sizeLines_->addWidget(panes::captionLabel({}, sizes_, panes::Tone::tertiary, true));
  }
  for (int i = 0; i < sizeLines_->count(); ++i) {
    auto* line = static_cast<QLabel*>(sizeLines_->itemAt(i)->widget());
    line->setObjectName("indexing.cardSize");
    if (i >= static_cast<int>(card.subSizes.size())) {
      line->hide();
      continue;
    }
    const auto& size = card.subSizes[static_cast<std::size_t>(i)];
    // The size is isolated from the label, so that right to left "4.2 MB" stays one run after it.
    const QString bytes = size.bytes >= 1 ? QChar(0x2068) + panes::byteCount(size.bytes, locale_) + QChar(0x2069)
                                          : QStringLiteral("—");
    line->setText(size.label ? t(*size.label) + QStringLiteral(" ") + bytes : bytes);
    line->show();
  }
  sizes_->setVisible(sized && !card.subSizes.empty());
  static_cast<QGraphicsOpacityEffect*>(sizes_->graphicsEffect())->setOpacity(building ? 0.5 : 1.0);

  pathArea_->setVisible(card.path.has_value());
  const QString path = card.path ? qs(*card.path) : QString();
  if (auto* fitted = static_cast<FittedForeignLabel*>(path_); fitted->fullText() != path) {
    fitted->setFullText(path);
    pathArea_->setToolTip(foreignNameToolTip(path));
  }

  builtIn_->setVisible(card.state == IndexCardState::notApplicable);
  failed_->setVisible(card.state == IndexCardState::failed);
  if (relabel) {
    builtIn_->setText(t("N/A — built-in index"));
    failed_->setText(t("Build failed"));
  }
  showButtons({card.type && (card.state == IndexCardState::noFile || card.state == IndexCardState::failed),
               card.type && (building || card.state == IndexCardState::enabled || card.state == IndexCardState::disabled),
               card.type && card.state == IndexCardState::disabled, card.type && card.state == IndexCardState::enabled});
  if (restyle) {
    build_->setText(card.state == IndexCardState::failed ? t("Retry") : t("Build"));
    applyLook();
    update();
  }
}

// Shows the buttons of the new state before it hides the others. When the focused button goes
// (Build once the build starts, Enable once enabled…), the focus moves to the button that takes
// its place — the last one shown, Remove, Enable or Disable, Build — and stays on this card.
void IndexCardWidget::showButtons(std::array<bool, 4> shown) {
  const std::array<QPushButton*, 4> buttons{build_, remove_, enable_, disable_};
  QWidget* const focused = QApplication::focusWidget();
  QPushButton* successor = nullptr;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (!shown[i]) continue;
    buttons[i]->setVisible(true);
    successor = buttons[i];
  }
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (shown[i]) continue;
    if (buttons[i] == focused && successor) successor->setFocus(Qt::OtherFocusReason);
    buttons[i]->setVisible(false);
  }
}

// The colours that follow the state and the palette of the moment (light or dark).
void IndexCardWidget::applyLook() {
  symbol_->setPixmap(ReaderSymbols::icon(qs(card_.symbol), isActive() ? SymbolTone::accent : SymbolTone::secondary)
                         .pixmap(14, 14));
  using indexing_look::Tint;
  indexing_look::tintButton(*build_, card_.state == IndexCardState::failed ? Tint::redProminent : Tint::prominent);
  indexing_look::tintButton(*remove_, Tint::red);
  indexing_look::tintButton(*enable_, Tint::accent);
  indexing_look::tintButton(*disable_, Tint::none);
  QPalette red;
  red.setColor(QPalette::WindowText, indexing_look::red(QApplication::palette()));
  failed_->setPalette(red);
}

void IndexCardWidget::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  if (event->type() == QEvent::PaletteChange && !card_.id.empty()) applyLook();
}

void IndexCardWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPainterPath shape = indexing_look::roundedFrame(rect(), 10);
  const QPalette& colours = palette();
  QColor material = colours.color(QPalette::Base);
  material.setAlphaF(0.55);
  painter.fillPath(shape, material);
  QColor accent = colours.color(QPalette::Highlight);
  if (isActive()) {
    accent.setAlphaF(0.08);
    painter.fillPath(shape, accent);
  }
  QColor border = isActive() ? colours.color(QPalette::Highlight) : indexing_look::ink(colours, 1.0);
  border.setAlphaF(isActive() ? 0.45 : 0.18);
  painter.setPen(QPen(border, 1));
  painter.drawPath(shape);
}

}  // namespace tarnwick::ui
