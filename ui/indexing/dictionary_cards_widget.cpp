/*
 * Paints a rounded panel that holds a dictionary's title, a badge with its total size and a row of
 * index cards. setCards brings all of it up to date: it takes the title from the first card,
 * formats the total and passes each IndexCard to the widget at the same position. Widgets are
 * matched by position, not by id, so card() searches by what each one holds now. Card widgets are
 * children of this one, which deletes them; cards_ only points to them.
 */
#include "ui/indexing/dictionary_cards_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/foreign_text.h"
#include "ui/qt_text.h"
#include "ui/indexing/indexing_look.h"
#include "ui/library/pane_texts.h"

namespace tarnwick::ui {
namespace {

// The total size: secondary text on a capsule of the same ink at 0.12.
class SizeBadge final : public QLabel {
 public:
  explicit SizeBadge(QWidget* parent) : QLabel(parent) {
    setObjectName("indexing.totalBadge");
    setContentsMargins(7, 3, 7, 3);
    QFont font = this->font();
    font.setPointSizeF(font.pointSizeF() * 0.88);
    font.setWeight(QFont::Medium);
    setFont(font);
    panes::setTone(*this, panes::Tone::secondary);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    // A radius of half the height makes the ends half circles: a badge 20 high has a capsule 19
    // high and a radius of 9.5.
    shape.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.fillPath(shape, indexing_look::ink(QWidget::palette(), 0.62 * 0.12));
    // QLabel opens its own painter on this widget and Qt allows one at a time, so this one ends
    // first. The text then lands on top of the capsule.
    painter.end();
    QLabel::paintEvent(event);
  }
};

}  // namespace

DictionaryCardsWidget::DictionaryCardsWidget(const dict::Uuid& id, IndexCardWidget::Actions actions, QWidget* parent)
    : QFrame(parent), id_(id), actions_(std::move(actions)) {
  setObjectName("indexing.dictionary");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(12);
  auto* head = new QHBoxLayout;
  title_ = new FittedForeignLabel(this);
  title_->setObjectName("indexing.dictionaryTitle");
  QFont headline = title_->font();
  headline.setBold(true);
  title_->setFont(headline);
  badge_ = new SizeBadge(this);
  head->addWidget(title_, 1);
  head->addWidget(badge_, 0, Qt::AlignVCenter);
  column->addLayout(head);
  row_ = new QHBoxLayout;
  row_->setSpacing(10);
  column->addLayout(row_);
}

void DictionaryCardsWidget::setCards(std::span<const indexing_panel::IndexCard> cards, std::int64_t totalBytes,
                                     const std::string& locale) {
  // With no cards there is no title to read, so the previous one stays.
  if (!cards.empty()) title_->setFullText(qs(cards.front().dictTitle));
  const QString total = totalBytes >= 1 ? panes::byteCount(totalBytes, locale) : QStringLiteral("—");
  if (badge_->text() != total) badge_->setText(total);
  // The same three cards every time; a card is added only the first time it is met.
  while (cards_.size() < cards.size()) {
    // Each card gets its own copy of the actions, so actions_ is kept for cards made later.
    cards_.push_back(new IndexCardWidget(actions_, this));
    row_->addWidget(cards_.back(), 1);
  }
  // Surplus cards are hidden, not deleted: with three made and two given, the third disappears and
  // waits to be reused.
  for (std::size_t i = 0; i < cards_.size(); ++i) {
    cards_[i]->setVisible(i < cards.size());
    if (i < cards.size()) cards_[i]->setCard(cards[i], locale);
  }
}

// Returns null when no card holds the id, as before the first setCards.
IndexCardWidget* DictionaryCardsWidget::card(const std::string& id) const {
  for (IndexCardWidget* card : cards_) {
    if (card->card().id == id) return card;
  }
  return nullptr;
}

QString DictionaryCardsWidget::badgeText() const { return badge_->text(); }

// QFrame's own painting is not called, so this shape is the whole background. The fill comes first
// so that the border stays visible over it.
void DictionaryCardsWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPainterPath shape = indexing_look::roundedFrame(rect(), 12);
  painter.fillPath(shape, palette().color(QPalette::AlternateBase));
  painter.setPen(QPen(indexing_look::ink(palette(), 0.18), 1));
  painter.drawPath(shape);
}

}  // namespace tarnwick::ui
