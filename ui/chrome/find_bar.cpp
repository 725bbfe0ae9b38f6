/*
 * Binds the find panel to one article find model in both directions. Widget signals call model
 * operations such as setQuery() and next(), and the model's observables come back through
 * EngineSignal to showState() and showVisibility(), which write the values into the widgets.
 * Because a write into a widget can itself emit a signal, the refresh has to avoid sending the
 * model's own values back to it. A change of interface language goes through showTexts(), which
 * ends by measuring the counter and refreshing the state, since both depend on the language.
 * Escape reaches the model by two routes, the event filter on the field and keyPressEvent() for
 * the rest of the bar.
 */
#include "ui/chrome/find_bar.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QShortcut>
#include <QToolButton>

#include <algorithm>

#include "ui/chrome/chrome_support.h"
#include "ui/engine_signal.h"
#include "ui/reader/reader_controls.h"
#include "ui/reader/reader_symbols.h"

namespace tarnwick::ui::chrome {

namespace {

// TabFocus lets the keyboard reach the button but keeps a mouse click from taking the focus, so
// after clicking an arrow the user can go on typing in the field.
QToolButton* makeButton(QWidget* parent, const char* name) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::TabFocus);
  return button;
}

QToolButton* makeOption(QWidget* parent, const char* name) {
  auto* button = makeButton(parent, name);
  button->setCheckable(true);
  button->setAutoRaise(false);
  QFont font = button->font();
  font.setPointSizeF(font.pointSizeF() * 0.85);
  font.setWeight(QFont::DemiBold);
  button->setFont(font);
  return button;
}

}  // namespace

FindBar::FindBar(find::ArticleFindModel& model, runtime::Observable<std::string>& uiLocale, QWidget* parent)
    : QFrame(parent), model_(model), uiLocale_(uiLocale) {
  setObjectName(QStringLiteral("find.bar"));
  setAttribute(Qt::WA_TranslucentBackground);
  auto* row = new QHBoxLayout(this);
  // These margins belong with the insets in paintEvent(): the painted panel is smaller than the
  // widget, so a change to one needs the matching change to the other.
  row->setContentsMargins(10 + 4, 6 + 4, 10 + 4, 6 + 6);  // the panel's padding plus the shadow's room
  row->setSpacing(6);

  icon_ = new QLabel(this);
  row->addWidget(icon_);

  field_ = new QLineEdit(this);
  field_->setObjectName(QStringLiteral("find.field"));
  field_->setFrame(false);
  field_->setFixedWidth(160);
  field_->installEventFilter(this);
  row->addWidget(field_);

  counter_ = new QLabel(this);
  counter_->setObjectName(QStringLiteral("find.counter"));
  counter_->setAlignment(Qt::AlignVCenter | Qt::AlignTrailing);
  QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  digits.setPointSizeF(font().pointSizeF() * 0.85);
  counter_->setFont(digits);  // as wide as its texts in the interface language: showTexts()
  row->addWidget(counter_);

  case_ = makeOption(this, "find.case");
  case_->setText(QStringLiteral("Aa"));  // a fixed label, not translated
  row->addWidget(case_);
  words_ = makeOption(this, "find.words");
  row->addWidget(words_);

  auto* separator = new QFrame(this);
  separator->setFrameShape(QFrame::VLine);
  separator->setFixedHeight(16);
  row->addWidget(separator);

  previous_ = makeButton(this, "find.previous");
  setPlainSymbol(*previous_, "chevron.up");
  row->addWidget(previous_);
  next_ = makeButton(this, "find.next");
  setPlainSymbol(*next_, "chevron.down");
  row->addWidget(next_);
  close_ = makeButton(this, "find.close");
  setPlainSymbol(*close_, "xmark");
  row->addWidget(close_);

  // textEdited is emitted for the user's edits only, not for setText(), so the text that
  // showState() writes does not come back as a new query.
  connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setQuery(text.toStdString()); });
  connect(field_, &QLineEdit::returnPressed, this, [this] { model_.next(); });
  // toggled also fires when code calls setChecked(), which is why showState() blocks the signals
  // of both option buttons.
  connect(case_, &QToolButton::toggled, this, [this](bool on) { model_.setCaseSensitive(on); });
  connect(words_, &QToolButton::toggled, this, [this](bool on) { model_.setTokenized(on); });
  connect(previous_, &QToolButton::clicked, this, [this] { model_.previous(); });
  connect(next_, &QToolButton::clicked, this, [this] { model_.next(); });
  connect(close_, &QToolButton::clicked, this, [this] { model_.hide(); });

  EngineSignal::of(uiLocale_, this)->bind(this, [this] { showTexts(); });
  // All five observables share one refresh that rereads everything, so no handler depends on which
  // value changed first.
  for (EngineSignal* signal : {EngineSignal::of(model_.query, this), EngineSignal::of(model_.matchCount, this),
                               EngineSignal::of(model_.currentOrdinal, this), EngineSignal::of(model_.caseSensitive, this),
                               EngineSignal::of(model_.tokenized, this)}) {
    signal->bind(this, [this] { showState(); });
  }
  EngineSignal::of(model_.isVisible, this)->bind(this, [this] { showVisibility(); });
}

FindBar::~FindBar() = default;

// The shortcuts are children of the window and work wherever the focus is in it, even while the
// bar is hidden. Using the bar as the context object drops the connections when the bar is
// destroyed, although the shortcuts may live on.
void FindBar::installShortcuts(QWidget* window) {
  auto* find = new QShortcut(QKeySequence::Find, window);
  connect(find, &QShortcut::activated, this, [this] { open(); });
  auto* next = new QShortcut(window);
  next->setKeys({QKeySequence(Qt::Key_F3), QKeySequence(Qt::CTRL | Qt::Key_G)});
  connect(next, &QShortcut::activated, this, [this] { model_.next(); });
  auto* previous = new QShortcut(window);
  previous->setKeys({QKeySequence(Qt::SHIFT | Qt::Key_F3), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G)});
  connect(previous, &QShortcut::activated, this, [this] { model_.previous(); });
}

void FindBar::open() {
  model_.show();
  // Shown here directly, whatever the model's notification does, so that the field is on screen
  // when it receives the focus. Selecting all its text then lets the next typed character replace
  // the old query.
  setVisible(true);
  raise();
  field_->setFocus(Qt::ShortcutFocusReason);
  field_->selectAll();
}

void FindBar::showTexts() {
  const std::string locale = localeOf(uiLocale_);
  setLayoutDirection(writesRightToLeft(locale) ? Qt::RightToLeft : Qt::LeftToRight);
  field_->setPlaceholderText(text("Find in article", locale));
  case_->setToolTip(text("Match case", locale));
  words_->setText(text("Any", locale));
  words_->setToolTip(text("Match any word (OR), not the whole phrase", locale));
  // The key names are inserted in the platform's native form, so the tooltip matches what the
  // user's keyboard and menus show.
  previous_->setToolTip(text("Previous match (%@)", locale,
                             {QKeySequence(Qt::SHIFT | Qt::Key_F3).toString(QKeySequence::NativeText).toStdString()}));
  next_->setToolTip(text("Next match (%@)", locale, {QKeySequence(Qt::Key_F3).toString(QKeySequence::NativeText).toStdString()}));
  close_->setToolTip(text("Close (Esc)", locale));
  fitCounter();
  showState();
}

void FindBar::showState() {
  const QString query = QString::fromStdString(model_.query.get());
  // setText() moves the cursor to the end, so it is skipped when the text already matches.
  // Otherwise typing in the middle of a query would throw the cursor to the end after each
  // character.
  if (field_->text() != query) field_->setText(query);
  counter_->setText(QString::fromStdString(model_.counterText(localeOf(uiLocale_))));
  // The blockers last until the end of the function and keep the two setChecked() calls from being
  // reported to the model as user choices.
  const QSignalBlocker blockCase(case_);
  const QSignalBlocker blockWords(words_);
  case_->setChecked(model_.caseSensitive.get());
  words_->setChecked(model_.tokenized.get());
  const bool any = model_.matchCount.get() != 0;
  previous_->setEnabled(any);
  next_->setEnabled(any);
  // The pixmap has its colour drawn in, so it must be made again from the current palette;
  // changeEvent() calls this function for that reason.
  icon_->setPixmap(ReaderSymbols::icon("magnifyingglass", palette(), SymbolTone::secondary)
                       .pixmap(QSize(14, 14), devicePixelRatioF()));
  QPalette counterPalette = counter_->palette();
  counterPalette.setColor(QPalette::WindowText, secondaryText(palette()));
  counter_->setPalette(counterPalette);
}

void FindBar::fitCounter() {
  // The bar is placed by its size when shown: a counter that grew with its text afterwards would
  // be cut ("lo results"). A count of four digits each side stands for the numbers. Only the
  // interface language's texts are measured (again when it changes): measuring every language's
  // would read all twenty string tables and load a font for every script into the window.
  const QFontMetrics metrics(counter_->font());
  // A minimum, not a fixed width: if the digits take 80 pixels and the message 95, the counter
  // gets at least 97, and longer text can still ask for more.
  const int widest = std::max(metrics.horizontalAdvance(QStringLiteral("8888 / 8888")),
                              metrics.horizontalAdvance(text("No results", localeOf(uiLocale_))));
  counter_->setMinimumWidth(widest + 2);
}

void FindBar::showVisibility() {
  const bool visible = model_.isVisible.get();
  setVisible(visible);
  // The focus comes with open() only: a bar opened for a full-text result leaves it where it is.
  if (visible) raise();
}

void FindBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The insets leave a clear border in the translucent widget. A bar of 300 by 40 gets a panel
  // from (4.5, 4.5) to (295.5, 33.5), with more room below than above.
  paintPanel(painter, QRectF(rect()).adjusted(4.5, 4.5, -4.5, -6.5), palette(), 8);
}

void FindBar::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) {
    showState();
  }
  // The counter has a font of its own, so it does not follow the bar's size by itself. Its width
  // is measured from that font and must be recomputed after it is set.
  if (event->type() == QEvent::FontChange) {
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(font().pointSizeF() * 0.85);
    counter_->setFont(digits);
    fitCounter();
  }
  QFrame::changeEvent(event);
}

// Receives the keys that the focused child left unhandled, for example Escape on a button.
// Returning without the base call leaves the event accepted, so it does not travel on to the
// parent.
void FindBar::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    model_.hide();
    return;
  }
  QFrame::keyPressEvent(event);
}

// Takes Escape before the line edit sees it. Returning true ends the delivery, so keyPressEvent()
// does not hide the bar a second time.
bool FindBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    model_.hide();
    return true;
  }
  return QFrame::eventFilter(watched, event);
}

}  // namespace tarnwick::ui::chrome
