/*
 * Switches between the reader alone, the reader under a notice, and a panel in the reader's place.
 * The constructor builds the widgets once and leaves texts and visibility to render(), which is
 * bound to the policy's phase updates and also serves retranslate(). render() reads the phase
 * afresh and sets both sides of what it switches, so it can run repeatedly and in either
 * direction. applyPalette() stands apart because a colour change needs no new texts.
 */
#include "ui/update/beta_update_view.h"

#include <QDateTime>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimeZone>
#include <QVBoxLayout>

#include "ui/engine_signal.h"
#include "ui/update/update_texts.h"
#include "update/updater.h"

namespace tarnwick::ui {
namespace {

// 2001-01-01 00:00:00 UTC in seconds since 1970.
constexpr qint64 kReferenceEpoch = 978307200;

QLabel* wrappingLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// The text colour of `base` with `alpha`: the secondary text and the hairline.
QColor textWithAlpha(const QPalette& base, double alpha) {
  QColor text = base.color(QPalette::WindowText);
  text.setAlphaF(alpha);
  return text;
}

// A symbolic icon drawn in `colour`.
QPixmap tinted(const QIcon& icon, int size, const QColor& colour, qreal ratio) {
  QPixmap pixmap = icon.pixmap(QSize(size, size), ratio);
  QPainter painter(&pixmap);
  // SourceIn keeps the icon's alpha and replaces its colour; a plain fill would leave a solid
  // square.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(pixmap.rect(), colour);
  return pixmap;
}

}  // namespace

QString formattedDeadline(double secondsSince2001) {
  // Counted in milliseconds to keep fractions of a second: 86400.5 becomes 978307200000 + 86400500
  // = 978393600500, half a second into 2 January 2001 UTC. Only then is it turned into local time,
  // which may fall on another day.
  const QDateTime local =
      QDateTime::fromMSecsSinceEpoch(kReferenceEpoch * 1000 + static_cast<qint64>(secondsSince2001 * 1000.0),
                                     QTimeZone::utc())
          .toLocalTime();
  const QLocale locale = QLocale::system();
  // An abbreviated date: the locale's long date without the weekday and with the month's short name.
  QString dateFormat = locale.dateFormat(QLocale::LongFormat);
  // Four d's are the weekday, so the day number ("d" or "dd") stays. The comma and space after it
  // go too: "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy", and the next step makes it "MMM d, yyyy".
  static const QRegularExpression weekday(QStringLiteral("d{4}[,.،]?\\s*"));
  dateFormat.remove(weekday);
  dateFormat.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
  // Hours and minutes (some locales' short time still carries seconds).
  QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
  // The separator goes with the seconds: "HH:mm:ss" becomes "HH:mm".
  static const QRegularExpression seconds(QStringLiteral("[:.]ss"));
  timeFormat.remove(seconds);
  // Trimmed because a format that ends with the weekday keeps the space before it.
  return locale.toString(local.date(), dateFormat.trimmed()) + QLatin1Char(' ') +
         locale.toString(local.time(), timeFormat);
}

// `updater` is held by reference and used by the button and by render(), so it must outlive the
// view.
BetaUpdateView::BetaUpdateView(update::HostUpdater& updater, QWidget* content, QWidget* parent)
    : QWidget(parent), updater_(updater), content_(content) {
  setObjectName("host.beta-update");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  panel_ = new QWidget(this);
  panel_->setObjectName("host.beta-update.panel");
  auto* panelLayout = new QVBoxLayout(panel_);
  panelLayout->setContentsMargins(24, 24, 24, 24);
  panelLayout->setSpacing(12);
  title_ = new QLabel(panel_);
  QFont headline = title_->font();
  headline.setBold(true);
  headline.setPointSizeF(headline.pointSizeF() * 1.1);
  title_->setFont(headline);
  auto* titleRow = new QHBoxLayout;
  symbol_ = new QLabel(panel_);
  titleRow->addWidget(symbol_);
  titleRow->addWidget(title_, 1);
  panelLayout->addLayout(titleRow);
  message_ = wrappingLabel(panel_);
  panelLayout->addWidget(message_);
  kept_ = wrappingLabel(panel_);
  panelLayout->addWidget(kept_);
  auto* buttons = new QHBoxLayout;
  install_ = new QPushButton(panel_);
  install_->setObjectName("host.beta-update.install");
  backup_ = new QPushButton(panel_);
  backup_->setObjectName("host.beta-update.backup");
  help_ = new QPushButton(panel_);
  quit_ = new QPushButton(panel_);
  for (QPushButton* button : {install_, backup_, help_, quit_}) buttons->addWidget(button);
  buttons->addStretch(1);
  panelLayout->addLayout(buttons);
  caption_ = wrappingLabel(panel_);
  QFont small = caption_->font();
  small.setPointSizeF(small.pointSizeF() * 0.88);
  caption_->setFont(small);
  panelLayout->addWidget(caption_);

  // The panel sits in a row: full width in the grace phase, centred and at most 620 wide when
  // the update is required.
  noticeRow_ = new QWidget(this);
  auto* row = new QHBoxLayout(noticeRow_);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(panel_);
  outer->addWidget(noticeRow_);
  divider_ = new QWidget(this);
  divider_->setFixedHeight(1);
  divider_->setAutoFillBackground(true);
  outer->addWidget(divider_);
  content_->setParent(this);
  // Stretch 1 against the notice's 0 gives the reader the spare height in the grace phase.
  outer->addWidget(content_, 1);

  connect(install_, &QPushButton::clicked, this, [this] { updater_.checkForUpdates(); });
  connect(backup_, &QPushButton::clicked, this, &BetaUpdateView::backupRequested);
  connect(help_, &QPushButton::clicked, this, &BetaUpdateView::helpRequested);
  connect(quit_, &QPushButton::clicked, this, &BetaUpdateView::quitRequested);
  EngineSignal::of(updater_.betaPolicy().phaseUpdates(), this)->bind(this, [this] { render(); });
  // The button follows the updater's state on its own, without a full render().
  EngineSignal::of(updater_.canCheck(), this)->bind(this, [this] {
    install_->setEnabled(updater_.canCheck().get());
  });
}

void BetaUpdateView::retranslate() { render(); }

void BetaUpdateView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // applyPalette() sets palettes on child widgets, not on this one, so it does not set off this
  // event again.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) applyPalette();
}

void BetaUpdateView::applyPalette() {
  // Secondary texts and the hairline follow the palette of the moment (light or dark).
  const QPalette base = palette();
  for (QLabel* label : {kept_, caption_}) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, textWithAlpha(base, 0.62));
    label->setPalette(p);
  }
  // An auto-filled widget paints its Window role, so the hairline's colour goes there and not into
  // WindowText.
  QPalette line = divider_->palette();
  line.setColor(QPalette::Window, textWithAlpha(base, 0.15));
  divider_->setPalette(line);
  // Looked up each time: the icon theme is chosen once the application has started.
  const QIcon icon = QIcon::fromTheme("software-update-available-symbolic", QIcon::fromTheme("go-down"));
  // A pixmap doesn't follow the palette, so it is drawn anew in the current text colour and at the
  // screen's pixel ratio.
  symbol_->setPixmap(tinted(icon, 20, base.color(QPalette::WindowText), devicePixelRatioF()));
}

void BetaUpdateView::render() {
  using Kind = update::Phase::Kind;
  const update::Phase phase = updater_.betaPolicy().phase();
  // The phase's grace details must be present as well as its kind, since the deadline is read from
  // them below. A phase without them shows the reader alone.
  const bool grace = phase.kind == Kind::grace && phase.grace;
  const bool required = phase.kind == Kind::required && phase.grace;
  // Both casts rely on the layout types the constructor gave the view and the notice row.
  auto* outer = static_cast<QVBoxLayout*>(layout());
  auto* row = static_cast<QHBoxLayout*>(noticeRow_->layout());

  // Grace shows notice, divider and reader; required shows the notice row only; other phases show
  // the reader only.
  noticeRow_->setVisible(grace || required);
  divider_->setVisible(grace);
  content_->setVisible(!required);
  if (grace || required) {
    // The title's object name changes with the phase, so a lookup by name also tells which notice
    // is up.
    title_->setObjectName(grace ? "host.beta-update.grace" : "host.beta-update.required");
    title_->setText(updateText(grace ? "Beta update available" : "Beta update required"));
    applyPalette();
    message_->setText(
        grace ? updateText(
                    "A newer compatible free release is available. Update by %@ to continue using the beta.",
                    formattedDeadline(phase.grace->deadline.seconds))
              : updateText("The beta update grace period has ended. Update to continue using the reader."));
    kept_->setText(updateText(
        "Your dictionaries and settings are kept. Backup, Help and diagnostic reports remain available."));
    install_->setText(updateText("Update\u2026"));
    backup_->setText(updateText("Backup\u2026"));
    help_->setText(updateText("Help"));
    quit_->setText(updateText("Quit"));
    caption_->setText(
        updateText("If the update cannot be downloaded, reconnect and try Update again. Nothing is installed "
                   "automatically."));
    help_->setVisible(required);
    quit_->setVisible(required);
    caption_->setVisible(required);
    // QWIDGETSIZE_MAX lifts the cap again, should the phase return from required to grace.
    panel_->setMaximumWidth(required ? 620 : QWIDGETSIZE_MAX);
    // Required: the notice row takes the window and centres the panel; grace: it hugs the top.
    outer->setStretchFactor(noticeRow_, required ? 1 : 0);
    // With no alignment the panel fills the row's width; centred, it takes the size it asks for,
    // within the cap.
    row->setAlignment(panel_, required ? Qt::AlignCenter : Qt::Alignment());
  }
  // Set outside the branch, so the button is right even while the notice is hidden.
  install_->setEnabled(updater_.canCheck().get());
  // Applies the new arrangement now, not on a later pass of the event loop, so it is in place
  // before the signal goes out.
  layout()->activate();
  const bool withdrawn = required;
  // The exchange stores the new value and returns the old one, so the signal marks changes only:
  // going from grace to required emits true once, and another render in required emits nothing.
  // Slots that ask readerWithdrawn() already get the new value.
  if (std::exchange(withdrawn_, withdrawn) != withdrawn) Q_EMIT readerWithdrawnChanged(withdrawn);
}

}  // namespace tarnwick::ui
